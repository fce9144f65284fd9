#pragma once
// The module's windows. Each shows modally over `parent` (the window that opened it)
// and returns when it is closed; each only binds the state of its logic in src/ and
// forwards the user's commands to it.
// Failures: none returned; the logic traps and logs its own; a failed print or PDF is told.
#include <string>

class QWidget;

namespace doz {
class Session;
}

namespace doz::qt {

// "Vavore Zarezo Dizadareve" (frmEcom): the send menu of the call.
void ShowSendMenuWindow(Session& s, QWidget* parent);
// "DOZ Messages" (frmEcomView).
void ShowBrowserWindow(Session& s, QWidget* parent);
// "Untilities" (frmUtilities).
void ShowUtilitiesWindow(Session& s, QWidget* parent);
// "Quote Items" (frmItems).
void ShowItemsWindow(Session& s, QWidget* parent);
// frmViewXML: the text read-only under the caption.
void ShowXmlWindow(QWidget* parent, const std::string& caption, const std::string& text);
// Where "Save as PDF" proposes to save a report, and the job and message it is of.
struct PdfProposal {
    std::string folder;
    std::string quoteNo;
    std::string messageNo;
};
// "Print Preview" (frmPrintPreview): a rendered report, printable.
void ShowPrintPreviewWindow(QWidget* parent, const std::string& title, const std::string& html,
                            const PdfProposal& pdf = {});

}  // namespace doz::qt
