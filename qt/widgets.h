#pragma once
// Small pieces every window builds with.
// Failures: none.
#include <QBoxLayout>
#include <QPushButton>
#include <QString>
#include <functional>

class QAbstractItemView;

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

// The caption with its accelerator (Alt+letter) on the first `letter` in it, exact case;
// the caption as it is when the letter is not there.
inline QString Accelerated(const char* caption, char letter) {
    QString text = QString::fromUtf8(caption);
    const auto at = text.indexOf(QChar::fromLatin1(letter));
    if (at >= 0) text.insert(at, '&');
    return text;
}

// Enter or Return in the list does `open` for its current row, as a double click would;
// a list without a current row lets the key go on to the window.
void OpenOnEnter(QAbstractItemView* list, std::function<void()> open);

}  // namespace doz::qt
