#pragma once
// The Ui and windows ports on Qt Widgets: every box and window the module asks for,
// modal over the window that is open.
// Failures: none returned; a window traps its own into the session's log.
#include <string>

#include "entry/windows.h"
#include "ui/ui.h"

class QWidget;

namespace doz::qt {

class QtUi : public ui::Ui, public Windows {
public:
    ui::Answer ShowMessage(const ui::MessageBox& box) override;
    std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText) override;
    std::string AskLocation() override;
    std::string AskInvoiceDate() override;
    std::optional<std::string> AskPassword() override;

    void ShowSendMenu(Session& session) override;
    void ShowMessageBrowser(Session& session) override;
    void ShowUtilities(Session& session) override;
    void StartTransferAgent(const std::string& program) override;
    void ShowItemEditor(Session& session) override;
    void ShowXml(Session& session, const std::string& caption, const std::string& text) override;
    void ShowReport(Session& session, const std::string& title, const std::string& name,
                    const std::string& html) override;

    // The window the next box or window is modal over: the one on top.
    static QWidget* Owner();

private:
    std::string lastPassword_;  // shown again, selected, after a wrong one; never written anywhere
    bool passwordWasWrong_ = false;
};

}  // namespace doz::qt
