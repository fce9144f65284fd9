#pragma once
// The message browser ("DOZ Messages"): one mailbox folder listed with each file's
// type, job and message number, in job and message order, and the commands on it —
// load one or all received messages in order, delete one without loading, view,
// reprint a read message's report, resend a sent quotation. A window binds to this
// state; the commands talk to the user through the Ui port.
// Failures: each step traps its own in the session's error log (okToLoad is then false).
#include <functional>
#include <string>
#include <vector>

#include "entry/session.h"

namespace doz::browser {

enum class Folder { Unread, Read, Sent };

// One listed file.
struct MessageRow {
    std::string sortKey;    // job number, message number, type and file name, padded to sort
    std::string type;       // the message type text, or the unloadable text
    std::string quoteNo;    // as shown: a request's new job number comes from its file name
    std::string messageNo;  // padded on the left to 3
    std::string fileName;
    std::string headerQuoteNo;  // the job and message numbers in the file, for the order check
    std::string headerMessageNo;
};

enum class Command { LoadPrint, ProcessAll, Delete, Reprint, Resend, View };

// Asked before Process All loads every unread message.
inline constexpr const char* kProcessAllQuestion = "OK to process ALL messages now ?";

inline constexpr const char* kProcessAllCaption = "PROCESS ALL MESSAGES";

class MessageBrowser {
public:
    // The window's load: the unread folder, listed, its first row selected.
    explicit MessageBrowser(Session& s);

    // The folder buttons. Read and sent list nothing until a filter or Show All.
    void ShowFolder(Folder folder);
    Folder CurrentFolder() const { return folder_; }
    const std::string& MsgFolder() const { return msgFolder_; }

    // The quote filter (read and sent folders): Enter or Tab lists with it.
    bool FilterVisible() const { return filterVisible_; }
    void EnterFilter(const std::string& text);
    void ShowAll();

    // Hears how long work goes: every listing as files are read ("Loading"), Process All
    // as messages are taken ("Processing"), each with (done, total).
    using Progress = std::function<void(const char* work, std::size_t done, std::size_t total)>;
    void SetProgress(Progress progress) { progress_ = std::move(progress); }

    // Lists MsgFolder again.
    void GetMessages();
    bool Loading() const { return loading_; }

    const std::vector<MessageRow>& Rows() const { return rows_; }
    // -1 when nothing is selected.
    int Selected() const { return selected_; }
    // Selects a row and reads its file's header again, as a click does.
    void Select(int index);
    // The row of that file name; -1 when it is not listed.
    int Find(const std::string& fileName) const;

    bool Visible(Command c) const { return visible_[static_cast<int>(c)]; }
    bool Enabled(Command c) const { return enabled_[static_cast<int>(c)]; }
    const std::string& ProcessAllCaption() const { return processAllCaption_; }
    bool TimerRunning() const { return timer_; }
    // Every half second while the timer runs: the Process All caption blinks.
    void TimerTick();

    // False (after telling the user unless quiet) when an earlier message of the same job
    // is still listed.
    bool okToLoad(const std::string& fileName, bool quiet);

    // The commands; each reports its unexpected failures itself.
    void LoadPrint();
    void ProcessAll();
    void Delete();
    void Reprint();
    void View();
    void Resend();

private:
    void EnableOptions(bool showFilter);
    void Show(Command c, bool on);
    MessageRow ReadRow(const std::string& fileName);
    void SortRows();
    const MessageRow* SelectedRow() const;
    void RemoveRow(int index);

    Session& s_;
    Folder folder_ = Folder::Unread;
    std::string msgFolder_;
    std::string filter_;
    bool filterVisible_ = false;
    bool loading_ = false;
    std::vector<MessageRow> rows_;
    int selected_ = -1;
    bool visible_[6] = {};
    bool enabled_[6] = {};
    std::string processAllCaption_ = kProcessAllCaption;
    bool timer_ = false;
    Progress progress_;
};

// Why a message file does not load: the first error its parser or its DTD found;
// empty when it loads.
std::string FirstError(Session& s, const std::string& path);

// What the XML viewer shows of a message file: its markup when it loads as a message;
// otherwise why it does not, and under that the file's own text.
std::string ViewText(Session& s, const std::string& path);

// The sort key of a row: the job number padded on the right to 12 (a longer one as it
// is), the message number padded on the left to 3, the type text, the file name.
std::string SortKey(const std::string& quoteNo, const std::string& messageNo, const std::string& type,
                    const std::string& fileName);

}  // namespace doz::browser
