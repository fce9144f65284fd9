#pragma once
// Small pieces every window builds with.
#include <QBoxLayout>
#include <QPushButton>
#include <QString>

namespace doz::qt {

// A button known by its control name; added to `row` when one is given. A button that
// is not auto-default does not take Enter from the window's text boxes.
inline QPushButton* NamedButton(QWidget* parent, const char* name, const QString& caption,
                                QBoxLayout* row = nullptr, bool autoDefault = true) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(autoDefault);
    if (row) row->addWidget(button);
    return button;
}

}  // namespace doz::qt
