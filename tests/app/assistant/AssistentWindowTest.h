// The bank-access assistant's window driven offscreen over the
// application's resources, with a database of the application's schema, a
// bank of the directory (10020030) and the kernel started as the program
// starts it (once per suite). Pages are walked by clicks, typed texts and
// chosen radio buttons.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "../../model/store/EntityTestKinds.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BridgeDialogSteps.h"
#include "BridgeDialogTest.h"
#include "BridgeKernelSession.h"
#include "UApplication.h"
#include "UAssistentKernel.h"
#include "UBank.h"
#include "UButtons.h"
#include "UFailure.h"
#include "UHBCIReaderViews.h"
#include "UItemList.h"
#include "UKontoAssistentHandler.h"
#include "UMapPopup.h"
#include "UPassword.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "UZentavoAssistent.h"
#include "UZentavoAssistentPINTAN.h"
#include "UZentavoAssistentRDHDisk.h"
#include "ZugangTestRecords.h"
#include "ui/Controls.h"

namespace assistenttest {

namespace fs = std::filesystem;

inline bool& Kernel()
{
    static bool started = false;
    return started;
}


class AssistentWindowTest : public bridgetest::BridgeDialogTest {
protected:
    static void SetUpTestSuite()
    {
        BridgeDialogTest::SetUpTestSuite();
        InitUPassword();
        InitUItemList();
        InitUAssistent();
        InitUZentavoAssistent();
        InitUZentavoAssistentRDHDisk();
        InitUZentavoAssistentPINTAN();
        InitBridgeReaderViews();
        InitUMapPopup();
        Kernel() = bridgetest::StartBridgeKernel(
            (fs::temp_directory_path() / ("assistent-window-" + std::to_string(getpid()))).string());
    }
    static void TearDownTestSuite()
    {
        if (Kernel())
            bridgetest::StopBridgeKernel();
        Kernel() = false;
    }
    void SetUp() override
    {
        BridgeDialogTest::SetUp();
        ASSERT_TRUE(Kernel()) << "the kernel does not start";
        fDatabase = std::make_unique<entitytest::EntityDatabase>();
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        // The bank-code field takes codes of the bank directory only.
        auto* bank = new TBank();
        bank->IBank(10020030, nullptr);
        bank->fName = "Testbank";
        bank->fSitz = "Berlin";
        bank->Insert(0);
        bank->Release();
    }
    void TearDown() override
    {
        if (fKonto != nullptr && IsAccountAssistantOpen())
            fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
        EXPECT_FALSE(IsAccountAssistantOpen());
        fDatabase.reset();
        BridgeDialogTest::TearDown();
    }

    // With a user id, the assistant holds that access of bank 10020030
    // (HBCI 3.0, customer id as user id, nobody listening at the address)
    // before its first page is shown; `setup` runs just before that.
    void Start(int16_t first, int16_t verfahren = 0, const std::string& user = "",
               const std::function<void()>& setup = nullptr)
    {
        fKonto = new TKontoAssistentHandler();
        fKonto->InitKontoAssistentHandler(kKontoAssistentWindowView, first, kKontoAssistentFailure);
        fKonto->fVerfahren = verfahren;
        if (!user.empty()) {
            fKonto->fBLZ = 10020030;
            fKonto->fBenutzerkennung = user;
            fKonto->fKundenID = user;
            fKonto->fHBCIVersion = 300;
            fKonto->fServerAddress = "127.0.0.1:9";
        }
        if (setup)
            setup();
        try {
            fKonto->Open();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            fKonto->Free();
            fKonto = nullptr;
            FAIL() << "the assistant does not open: " << failure.error << " " << gExtraAlertText;
        }
        ASSERT_NE(fKonto->AssistentWindow(), nullptr);
    }
    TWindow* Window() { return fKonto->AssistentWindow(); }
    TView* Item(uint32_t id) { return Window()->FindSubView(id); }
    int16_t Current() const { return fKonto->fCurrentPanel != nullptr ? fKonto->fCurrentPanel->fPanelID : -1; }
    void Click(uint32_t id)
    {
        auto* button = dynamic_cast<TCtlMgr*>(Item(id));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsShown() && button->IsViewEnabled());
        auto* widget = static_cast<QWidget*>(ui::ControlWidget(button->fControl));
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(widget->width() / 2, widget->height() / 2));
    }
    void Choose(uint32_t radio)
    {
        auto* button = dynamic_cast<TRadio*>(Item(radio));
        ASSERT_NE(button, nullptr);
        // The radio buttons of one cluster, one on.
        button->fSuperView->EachSubView(
            [](TView* sibling, void*) {
                if (auto* other = dynamic_cast<TRadio*>(sibling))
                    other->SetState(false, true);
            },
            nullptr);
        button->SetState(true, true);
        button->fSuperView->DoEvent(button, 12);
    }
    void Type(uint32_t id, const std::string& text)
    {
        auto* field = dynamic_cast<TStaticText*>(Item(id));
        ASSERT_NE(field, nullptr);
        field->SetText(text, true);
    }
    // The stage of the stored record of the assistant's access; -1 for none.
    int32_t StoredStage()
    {
        uint8_t record[kZugangRecordLength];
        return fKonto->ReadZugangRecord(false, record) == 0 ? GetRecordInt32(record, zugang::kZugangsart) : -1;
    }
    static void Store(int32_t stage, int32_t verfahren, int32_t blz, const std::string& user)
    {
        assistenttest::StoreZugang(0, 0, stage, verfahren, blz, user, "127.0.0.1:9");
    }
    void Grab(const std::string& name)
    {
        SaveToolkitArtefact(GrabToolkitWindow(Window()), name + ".png");
    }
    // The bank-code page filled in: the address answers at once (nothing
    // listens there).
    void FillBankCodePage(const std::string& user, const std::string& kunde)
    {
        Type(ui::FourCC("BLZ "), "100 200 30");
        Type(ui::FourCC("IP  "), "127.0.0.1:9");
        Type(ui::FourCC("BENU"), user);
        Type(ui::FourCC("KDID"), kunde);
    }

    std::unique_ptr<entitytest::EntityDatabase> fDatabase;
    TKontoAssistentHandler* fKonto = nullptr;
};

} // namespace assistenttest
