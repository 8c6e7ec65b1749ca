# Sources kept out of unity batches: each defines file-local names that
# another source of its target defines too.
# The bridge's tests share the kernel's session state across test cases and
# pass only in the order these sources register them alone; in batches the
# order changes and a session one case leaves open fails the next.
zentavo_unity_skip(test_app_bridge tests/app/bridge/UHHDOpt_test.cpp tests/app/bridge/UHBCITANDialogs_test.cpp
                   tests/app/bridge/TANDialogTestBank_test.cpp)
zentavo_unity_skip(test_app_bridge tests/app/bridge/KernelCurrency_test.cpp tests/app/bridge/ProtokollWindow_test.cpp
                   tests/app/bridge/BridgeViewEnvironment.cpp tests/app/bridge/UHBCIAccess_test.cpp
                   tests/app/bridge/IniBrief_test.cpp)
zentavo_unity_skip(test_app_bridge tests/app/bridge/UHBCIRequests_test.cpp tests/app/bridge/UHBCIReaderViews_test.cpp
                   tests/app/bridge/UHBCIKontoRequests_test.cpp tests/app/bridge/RecordedReturnMessages_test.cpp)
zentavo_unity_skip(test_app_bridge tests/app/bridge/UHBCIJobsForReuse_test.cpp tests/app/bridge/UHBCISync_test.cpp
                   tests/app/bridge/UAusfuehrung_test.cpp tests/app/bridge/BridgeKernelSession.cpp
                   tests/app/bridge/UAusfuehrungAuftraege_test.cpp tests/app/bridge/UAusfuehrHierItem_test.cpp
                   tests/app/bridge/UAusfuehrungCommand_test.cpp tests/app/bridge/UAusfuehrungFenster_test.cpp)
zentavo_unity_skip(test_app_bridge tests/app/bridge/RecordedUPDKontoData_test.cpp tests/app/bridge/TrustLoopback_test.cpp)
zentavo_unity_skip(test_app_bridge tests/app/bridge/DepotTestStatements.cpp tests/app/bridge/UDepotAbfrageItem_test.cpp
                   tests/app/bridge/UDepotAbfrage_test.cpp tests/app/bridge/UGeldkarte_test.cpp
                   tests/app/bridge/UAusfuehrungLoeschen_test.cpp)
