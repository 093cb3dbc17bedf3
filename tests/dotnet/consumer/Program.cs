using System;
using FpdscanSharp;

static class Program
{
    static void Main()
    {
        Console.WriteLine("libfpdscan-c " + Fpdscan.Version);
        foreach (Device device in Fpdscan.Scan(TimeSpan.FromSeconds(1), "127.0.0.1"))
            Console.WriteLine(device + " on " + device.Adapter);
    }
}
