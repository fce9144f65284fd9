#pragma once
// "Untilities": binds the job's send bookkeeping; view only while someone else holds the job.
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
