# Test cases of the shared suite that the Windows build leaves out, each for a reason of
# Wine's, not the library's. fpdscan_add_test turns each list into a GTEST_FILTER.
#
# Wine binds a UDP socket that is bound to an interface address to that interface instead
# (the address 0.0.0.0 with SO_BINDTODEVICE), so that it receives broadcasts as Windows
# does. Its datagrams then leave with the interface's first address, whatever the address
# bound, and a datagram sent from such a socket to 127.0.0.1 never arrives (also between two
# plain Winsock sockets, no library code involved).
set(FPDSCAN_WINE_EXCLUDE_receive_path_test
  ReceivePathTest.EachVariantOnEachSocketReachesTheCallbackOnTheDrainThread
  ReceivePathTest.HostileDatagramsAreDroppedAndValidRepliesStillArrive
  ReceivePathTest.OversizedAndEmptyDatagramsAreDroppedAndReceivingGoesOn)
# The C interface's record case sends from 127.0.0.2, whose datagrams so arrive from
# 127.0.0.1; its adapter case expects Linux interface names, where Windows gives GUIDs.
set(FPDSCAN_WINE_EXCLUDE_capi_scanner_test
  CapiNetworkTest.RecordCarriesTheCoreFieldsTheGenerationAndTheReceiveTime
  CapiInterfaceTest.AdapterListingNamesTheAddressesAScanSendsFrom)
set(FPDSCAN_WINE_EXCLUDE_request_send_test
  RequestSendTest.FanOutCoversEveryAddressInOrderGenerationFourFirst)
# Under Wine:
# - TwoScannersInOneProcessBothReceive: the same binding to the interface keeps a reply that
#   reaches 10.77.2.1 through lo from the second scanner's send socket, bound to that
#   address on another interface;
# - UnreadDatagramsSurviveUntilTheNetworkOpens passes when run alone; after the cases before
#   it in the same program, a socket bound without address reuse no longer keeps the
#   scanner's listener off the port (the earlier scanners' sockets, closed, seem to be
#   released late by Wine's server; not confirmed).
set(FPDSCAN_WINE_EXCLUDE_endpoint_test
  EndpointTest.TwoScannersInOneProcessBothReceive
  EndpointTest.UnreadDatagramsSurviveUntilTheNetworkOpens)
# Windows names adapters by their GUID, not by the Linux interface names the case expects.
set(FPDSCAN_WINE_EXCLUDE_fpdscan_doctor_adapters_test
  DoctorAdapters.ReadsEveryAdapterOfThisNamespace)
