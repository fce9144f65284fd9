#pragma once
// Driving modal windows from a test: a window shown with exec() blocks the test, so
// what the user does in it is queued beforehand and done when it appears.
#include <QString>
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

// The child of that object name and type, or nullptr.
template <class T>
T* Find(QWidget* window, const char* objectName) {
    return window ? window->findChild<T*>(QString::fromLatin1(objectName)) : nullptr;
}

}  // namespace doz::qt::test
