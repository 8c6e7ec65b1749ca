# Sources kept out of unity batches: each defines file-local names that
# another source of its target defines too.
# The kernel's date class and the application's date type share a name: the
# sources that ask the kernel's entries stay out of the batches.
zentavo_unity_skip(model_accounts model/accounts/LandTableLookups.cpp model/accounts/UEigenkontoKernel.cpp)
zentavo_unity_skip(app_bridge app/bridge/UHBCI.cpp)
zentavo_unity_skip(app_bridge app/bridge/UHBCITANKernel.cpp)
zentavo_unity_skip(app_bridge app/bridge/UAusfuehrungKernelAuftraege.cpp)
# The statement's parse and rendering live in the kernel's object world,
# whose date class shares its name with the toolkit's alias.
zentavo_unity_skip(app_bridge app/bridge/UHBCIOutputStatementsKernel.cpp)
zentavo_unity_skip(test_app_bridge tests/app/bridge/UHHDOpt_test.cpp tests/app/bridge/UHBCITANDialogs_test.cpp
                   tests/app/bridge/TANDialogTestBank_test.cpp)
zentavo_unity_skip(test_app_retrieval tests/app/retrieval/KernelDTARecords.cpp)
zentavo_unity_skip(test_app_bridge tests/app/bridge/KernelCurrency_test.cpp tests/app/bridge/ProtokollWindow_test.cpp
                   tests/app/bridge/BridgeViewEnvironment.cpp tests/app/bridge/UHBCIAccess_test.cpp
                   tests/app/bridge/IniBrief_test.cpp)
# The request tests ask the application's user and account types beside the
# kernel's record: the same clash of the date names.
zentavo_unity_skip(test_app_bridge tests/app/bridge/UHBCIRequests_test.cpp tests/app/bridge/UHBCIReaderViews_test.cpp
                   tests/app/bridge/UHBCIKontoRequests_test.cpp tests/app/bridge/RecordedReturnMessages_test.cpp)
# The order execution's tests make own accounts and entries (the same clash).
zentavo_unity_skip(test_app_bridge tests/app/bridge/UHBCIJobsForReuse_test.cpp tests/app/bridge/UHBCISync_test.cpp
                   tests/app/bridge/UAusfuehrung_test.cpp tests/app/bridge/BridgeKernelSession.cpp
                   tests/app/bridge/UAusfuehrungAuftraege_test.cpp tests/app/bridge/UAusfuehrHierItem_test.cpp
                   tests/app/bridge/UAusfuehrungCommand_test.cpp tests/app/bridge/UAusfuehrungFenster_test.cpp)
# The capabilities of recorded answers fill the kernel's stores, and the
# trust question comes from the kernel's TLS stream: the same clash.
zentavo_unity_skip(test_app_bridge tests/app/bridge/RecordedUPDKontoData_test.cpp tests/app/bridge/TrustLoopback_test.cpp)
zentavo_unity_skip(model_entries model/entries/UKontoeintragKernel.cpp model/entries/UKontoeintragPruefKernel.cpp)
zentavo_unity_skip(test_model_entries tests/model/entries/KernelKeywordSupport.cpp)
zentavo_unity_skip(test_model_accounts tests/model/accounts/ShippedCountryTable.cpp)
zentavo_unity_skip(app_shell app/shell/UMainBlock.cpp app/shell/UStartUnits.cpp app/shell/UZentavoApplication.cpp app/shell/UMainDBWindow.cpp app/shell/UZentavoNeighbours.cpp)
zentavo_unity_skip(test_app_shell tests/app/shell/ZentavoStart_test.cpp)
# The exports' kernel calls and their tests' kernel side: the kernel's date
# class and the application's date type share a name.
zentavo_unity_skip(model_export model/export/UExportKernel.cpp model/export/UGenericObjects.cpp)
zentavo_unity_skip(test_model_export tests/model/export/ExportKernelTestSupport.cpp)
# The payee completion reads the counter-party accounts, whose header brings
# the application's date type; the shell's kernel sources bring the kernel's.
zentavo_unity_skip(app_shell app/shell/UFremdkontoEditText.cpp app/shell/UZVMemoPreference.cpp)
# The retrieval's question to the kernel: the same clash of the date names.
zentavo_unity_skip(app_retrieval app/retrieval/UAbrufKernel.cpp)
# The securities statement objects are read through the kernel's object
# interface, whose headers bring the kernel's date class.
zentavo_unity_skip(app_bridge app/bridge/UDepotAbfrageKernel.cpp)
# The money card's record brings the kernel's date types too.
zentavo_unity_skip(app_bridge app/bridge/UGeldkarteKernel.cpp)
# The securities tests format amounts with the program's formats, while the
# other tests of the batch bring the kernel's headers.
zentavo_unity_skip(test_app_bridge tests/app/bridge/DepotTestStatements.cpp tests/app/bridge/UDepotAbfrageItem_test.cpp
                   tests/app/bridge/UDepotAbfrage_test.cpp tests/app/bridge/UGeldkarte_test.cpp
                   tests/app/bridge/UAusfuehrungLoeschen_test.cpp)
