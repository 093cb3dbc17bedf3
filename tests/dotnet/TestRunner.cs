// A small test runner: every public static method marked [Test] in this assembly runs once,
// in name order, and the run ends with the line "N passed, N failed" and a non-zero exit
// code when any failed or none ran. Arguments filter the tests by substring of their names:
// NAME runs only the matching ones, -NAME leaves the matching ones out.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Reflection;

namespace FpdscanSharp.Tests
{
    [AttributeUsage(AttributeTargets.Method)]
    internal sealed class TestAttribute : Attribute { }

    internal sealed class AssertionException : Exception
    {
        internal AssertionException(string message) : base(message) { }
    }

    internal static class Assert
    {
        internal static void True(bool condition, string what)
        {
            if (!condition) throw new AssertionException(what);
        }

        internal static void Equal<T>(T expected, T actual, string what)
        {
            if (!EqualityComparer<T>.Default.Equals(expected, actual))
                throw new AssertionException(what + ": expected <" + expected + ">, got <" + actual + ">");
        }

        internal static void SequenceEqual<T>(IEnumerable<T> expected, IEnumerable<T> actual, string what)
        {
            if (actual == null || !expected.SequenceEqual(actual))
                throw new AssertionException(what + ": expected [" + string.Join(", ", expected) +
                    "], got [" + (actual == null ? "null" : string.Join(", ", actual)) + "]");
        }

        internal static TException Throws<TException>(Action action, string what) where TException : Exception
        {
            try
            {
                action();
            }
            catch (TException e)
            {
                if (e.GetType() != typeof(TException))
                    throw new AssertionException(what + ": threw " + e.GetType().Name + ", not " + typeof(TException).Name);
                return e;
            }
            catch (Exception e)
            {
                throw new AssertionException(what + ": threw " + e.GetType().Name + " (" + e.Message + "), not " + typeof(TException).Name);
            }
            throw new AssertionException(what + ": threw nothing, expected " + typeof(TException).Name);
        }
    }

    internal static class TestRunner
    {
        internal static int Main(string[] args)
        {
            // The fixtures send datagrams: only from a namespace that the runner made.
            if (!Fixtures.InOwnNamespace())
            {
                Console.Error.WriteLine("not inside a fresh network namespace (FPDSCAN_OUTER_NETNS);" +
                    " run through tests/dotnet/run_tests.sh; refusing to send anything");
                return 1;
            }
            var tests = typeof(TestRunner).Assembly.GetTypes()
                .SelectMany(t => t.GetMethods(BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static))
                .Where(m => m.GetCustomAttribute<TestAttribute>() != null)
                .Select(m => new { Name = m.DeclaringType.Name + "." + m.Name, Method = m })
                .Where(t => !args.Any(a => a.StartsWith("-") && t.Name.Contains(a.Substring(1))))
                .Where(t => !args.Any(a => !a.StartsWith("-")) ||
                    args.Any(a => !a.StartsWith("-") && t.Name.Contains(a)))
                .OrderBy(t => t.Name, StringComparer.Ordinal)
                .ToList();
            int passed = 0, failed = 0;
            foreach (var test in tests)
            {
                var clock = Stopwatch.StartNew();
                try
                {
                    test.Method.Invoke(null, null);
                    passed++;
                    Console.WriteLine("PASS {0} ({1} ms)", test.Name, clock.ElapsedMilliseconds);
                }
                catch (TargetInvocationException e)
                {
                    failed++;
                    Exception inner = e.InnerException;
                    Console.WriteLine("FAIL {0}: {1}", test.Name,
                        inner is AssertionException ? inner.Message : inner.ToString());
                }
            }
            Console.WriteLine("{0} passed, {1} failed", passed, failed);
            return failed == 0 && passed > 0 ? 0 : 1;
        }
    }
}
