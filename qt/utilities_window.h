#pragma once
// "Untilities": binds the job's send bookkeeping; view only while someone else holds the job.
// Failures: none here; the logic traps and logs its own, and a failed Save keeps the window open.
#include <QDialog>

#include "browser/utilities.h"

class QLineEdit;

namespace doz::qt {

class UtilitiesWindow : public QDialog {
    Q_OBJECT

public:
    UtilitiesWindow(Session& s, QWidget* parent);

private:
    // The boxes as typed, into the logic; and back after a command.
    void TakeBoxes();
    void ShowBoxes();

    browser::Utilities utilities_;
    QLineEdit* txtQMsgno_;
    QLineEdit* txtQImages_;
};

}  // namespace doz::qt
