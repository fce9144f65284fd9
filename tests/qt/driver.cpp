/*
 * Queues named steps in one process-wide deque and runs them from a timer. WhenModal appends a
 * step and, if the queue was empty, starts Poll 10 ms later. Poll re-arms itself every 10 ms while
 * steps remain, and hands the front step the active modal window when that window's object or
 * class name matches. Steps therefore run strictly in queue order, each on a window not driven
 * before. Drain and Pending report on the queue. AcceleratorsOf gathers each window's mnemonic and
 * shortcut keys, and Clashes counts the repeats.
 */
#include "driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QShortcut>
#include <QElapsedTimer>
#include <QTimer>
#include <deque>

namespace doz::qt::test {

namespace {

struct Step {
    QString name;
    std::function<void(QWidget*)> action;
};

std::deque<Step>& Steps() {
    static std::deque<Step> steps;
    return steps;
}

bool Matches(QWidget* w, const QString& name) {
    return name.isEmpty() || w->objectName() == name || QString::fromLatin1(w->metaObject()->className()) == name;
}

void Poll() {
    if (Steps().empty()) return;
    // Armed before acting: the action may open a window of its own and wait in it.
    QTimer::singleShot(10, Poll);
    QWidget* modal = QApplication::activeModalWidget();
    // A window is driven once; the property marks it, whatever address a later one gets.
    if (modal && !modal->property("dozDriven").toBool() && modal->isVisible() &&
        Matches(modal, Steps().front().name)) {
        // The step is taken off the queue before it runs, so its action can queue further steps,
        // or open nested windows that the next Poll drives.
        Step step = std::move(Steps().front());
        Steps().pop_front();
        modal->setProperty("dozDriven", true);
        step.action(modal);
    }
}

}  // namespace

void WhenModal(const QString& name, std::function<void(QWidget*)> step) {
    const bool idle = Steps().empty();
    Steps().push_back({name, std::move(step)});
    // If the queue already held steps, a Poll timer is already armed, so no second chain is
    // started.
    if (idle) QTimer::singleShot(10, Poll);
}

bool Drain(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!Steps().empty() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return Steps().empty();
}

int Pending() { return static_cast<int>(Steps().size()); }

Accelerators AcceleratorsOf(QWidget* window) {
    Accelerators a;
    auto add = [&](const QKeySequence& key, const QString& name) {
        if (!key.isEmpty()) a.keys << key.toString() + " " + name;
    };
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (b->objectName().isEmpty()) continue;  // a part of a Qt control, as a table's corner
        const QKeySequence key = QKeySequence::mnemonic(b->text());
        if (key.isEmpty()) a.without << b->objectName();
        add(key, b->objectName());
    }
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->buddy()) add(QKeySequence::mnemonic(l->text()), l->objectName());
    for (QGroupBox* g : window->findChildren<QGroupBox*>()) add(QKeySequence::mnemonic(g->title()), g->objectName());
    for (QShortcut* s : window->findChildren<QShortcut*>()) add(s->key(), s->objectName());
    return a;
}

QStringList Accelerators::Clashes() const {
    QMap<QString, int> count;
    // section takes the text before the first space: "Alt+L cmdLoadPrint" counts under "Alt+L".
    for (const QString& k : keys) ++count[k.section(' ', 0, 0)];
    QStringList clashes;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > 1) clashes << it.key();
    return clashes;
}

}  // namespace doz::qt::test
