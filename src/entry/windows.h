#pragma once
// The windows port: the module's windows over a session, which each host shows its
// own way (desktop windows, the console, a test's recorder).
// Failures: none returned; a window traps its own into the session's log or throws to the caller's trap.
#include <string>

namespace doz {

class Session;

class Windows {
public:
    virtual ~Windows() = default;

    // The send menu for the call; returns when the user closes it.
    virtual void ShowSendMenu(Session& session) { (void)session; }
    // The message browser and the utilities window, each modal over the send menu.
    virtual void ShowMessageBrowser(Session& session) { (void)session; }
    virtual void ShowUtilities(Session& session) { (void)session; }
    // The item send-state editor of the job ("Quote Items"), opened from the utilities.
    virtual void ShowItemEditor(Session& session) { (void)session; }
    // Starts the transfer agent, minimised with focus, and does not wait for it; a host
    // without windows of its own may run it in the foreground instead. A program that
    // cannot be started is failure 53 "File not found".
    virtual void StartTransferAgent(const std::string& program);
    // A message's text, read-only, under the caption (the file name).
    virtual void ShowXml(Session& session, const std::string& caption, const std::string& text) {
        (void)session;
        (void)caption;
        (void)text;
    }
    // The print preview of a rendered report (HTML) under the window title; `name` is
    // the layout's file name without extension ("r250"). Returns when the user closes
    // it. Unless a host shows it, the session's Ui is told, so a transcript keeps it.
    virtual void ShowReport(Session& session, const std::string& title, const std::string& name,
                            const std::string& html);

    // The windows of a host that shows none of its own.
    static Windows& None();
};

}  // namespace doz
