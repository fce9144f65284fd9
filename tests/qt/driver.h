#pragma once
// Driving modal windows from a test: a window shown with exec() blocks the test, so
// what the user does in it is queued beforehand and done when it appears.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace doz::qt::test {

// Does `step` to the next modal window that opens whose class or object name is
// `name` (empty: any), once. Steps run in the order queued.
void WhenModal(const QString& name, std::function<void(QWidget*)> step);
// Runs until every queued step has been done or `ms` have passed; false on time out.
bool Drain(int ms = 5000);
// Steps queued and not done yet.
int Pending();

// The Alt+letter keys of a window, one entry per control or shortcut that has one
// ("Alt+L cmdLoadPrint"), and the names of its buttons that have none.
struct Accelerators {
    QStringList keys;
    QStringList without;
    // The keys taken by more than one control.
    QStringList Clashes() const;
};
Accelerators AcceleratorsOf(QWidget* window);

// The child of that object name and type, or nullptr.
template <class T>
T* Find(QWidget* window, const char* objectName) {
    return window ? window->findChild<T*>(QString::fromLatin1(objectName)) : nullptr;
}

}  // namespace doz::qt::test
