using System.Reflection;
using System.Runtime.CompilerServices;

[assembly: AssemblyTitle("FpdscanSharp")]
[assembly: AssemblyDescription("C# binding of libfpdscan-c: finds flat-panel X-ray detectors on the local IPv4 networks and on USB")]
[assembly: InternalsVisibleTo("FpdscanSharp.Tests")]
[assembly: InternalsVisibleTo("FpdscanSharp.Bench")]
