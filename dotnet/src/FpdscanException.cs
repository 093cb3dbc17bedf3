using System;

namespace FpdscanSharp
{
    /// <summary>
    /// A call of the library failed. <see cref="Code"/> is the library's result code and the
    /// message its own text for it; a failed USB enumeration also carries the USB connection
    /// library's own result in <see cref="VendorResult"/>.
    /// </summary>
    public class FpdscanException : Exception
    {
        /// <summary>Result code of the C interface: the scanner's own codes are positive
        /// (20: the scan failed, 32: the request was not sent whole, 9: the USB library cannot
        /// be loaded, ...), the C interface's own are negative (-3: the USB library's
        /// enumeration failed, -4: the adapter list cannot be read).</summary>
        public int Code { get; }

        /// <summary>The USB connection library's own enumeration result when <see cref="Code"/>
        /// is -3; null otherwise. It is not one of this library's codes even where the numbers
        /// agree.</summary>
        public int? VendorResult { get; }

        /// <summary>Makes the exception for a result code, with the library's text for it.</summary>
        /// <param name="code">A result code of the C interface.</param>
        public FpdscanException(int code) : this(code, null) { }

        /// <summary>Makes the exception for a failed USB enumeration.</summary>
        /// <param name="code">A result code of the C interface.</param>
        /// <param name="vendorResult">The USB library's own result, or null.</param>
        public FpdscanException(int code, int? vendorResult)
            : base(vendorResult.HasValue
                ? Fpdscan.ResultText(code) + ": the USB library reported " + vendorResult.Value
                : Fpdscan.ResultText(code))
        {
            Code = code;
            VendorResult = vendorResult;
        }

        internal static void Check(int code)
        {
            if (code != NativeMethods.Ok) throw new FpdscanException(code);
        }
    }
}
