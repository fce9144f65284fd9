#pragma once
// The module's windows at the console: each is printed, and what the user does in it
// is asked through the session's Ui.
// Failures: the module's own, trapped or thrown to the entry's trap; a missing PDF is told on stderr.
#include <string>

#include "browser/message_browser.h"
#include "db/recordset.h"
#include "entry/windows.h"
#include "reports/report_writer.h"

namespace doz::console {

class ConsoleWindows : public Windows {
public:
    // Reports go to `reportDir` (empty: the home's reports/ folder) as HTML, and as
    // PDF through `pdf`.
    ConsoleWindows(reports::PdfWriter& pdf, std::string reportDir);

    void ShowSendMenu(Session& s) override;
    void ShowMessageBrowser(Session& s) override;
    void ShowUtilities(Session& s) override;
    void StartTransferAgent(const std::string& program) override;
    void ShowItemEditor(Session& s) override;
    void ShowXml(Session& s, const std::string& caption, const std::string& text) override;
    void ShowReport(Session& s, const std::string& title, const std::string& name, const std::string& html) override;

    // The reports shown so far and those whose PDF could not be written.
    const reports::ReportFiler& Reports() const { return reports_; }

private:
    reports::ReportFiler reports_;
};

// The rows of the item editor, one item a line.
void PrintItems(const db::Recordset& items);
// A mailbox folder as the browser lists it.
void PrintRows(const browser::MessageBrowser& b);

}  // namespace doz::console
