#pragma once
// "Quote Items": the send state of every item of the open job, for a supervisor to
// repair after a send went wrong. Edits stay in the record set until Close.
// Each step reports a failure through the session's trap; only Close says so, by returning false.
#include "db/recordset.h"
#include "entry/session.h"

namespace doz::browser {

class ItemEditor {
public:
    // Reads the items of the job in s.job.rsQuote1.
    explicit ItemEditor(Session& s);

    // The grid's rows: subquote, seq_no, tosend, sent, mesgno, itemno, script, category,
    // report_on, delitem, tag, qtnno (and the row key, itemid, last).
    const db::Recordset& Items() const { return items_; }

    static constexpr int kSortButtons = 10;
    // "Quote", "Seqno", ... "Deleted"; "" outside the row of buttons.
    static const char* SortCaption(int index);
    // Sorts by the field at that position of the query (0 subquote ... 9 delitem).
    void SetOrder(int index);

    // "All Added Tags": every item goes out as added with the next quote.
    void AddAllTags();
    // "Rewind Tags": every item sent before goes back to the state it was last sent in.
    void RewindTags();

    // "Close": writes every pending change at once; false (after the failure is
    // reported) when nothing could be written.
    bool Close();

private:
    Session& s_;
    db::Recordset items_;
};

}  // namespace doz::browser
