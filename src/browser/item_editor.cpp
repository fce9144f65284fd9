#include "browser/item_editor.h"

#include "core/failure.h"
#include "core/text.h"

namespace doz::browser {

namespace {

// The key goes last so that a sort button's index is still the field's position.
constexpr const char* kItemsQuery =
    "select subquote,seq_no,tosend,sent,mesgno,itemno,script,category,report_on,delitem,tag,qtnno,itemid "
    "from quote2 where qtnno = ? order by qtnno,seq_no";

constexpr const char* kCaptions[ItemEditor::kSortButtons] = {"Quote",  "Seqno",       "Tosend",   "Sent",   "Msgno",
                                                              "Itemno", "Description", "Category", "Report", "Deleted"};

constexpr const char* kTagSource = "orbEcom.frmItems.cmdRewind_Click";

// Runs the change on every visible row, then puts the grid back on the row it was on.
template <class Change>
void EveryRow(db::Recordset& rs, Change&& change) {
    const long at = rs.AbsolutePosition();
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        change(rs);
        rs.Update();
    }
    if (at > 0) rs.SetAbsolutePosition(at);
    else if (rs.RecordCount() > 0) rs.MoveFirst();
}

}  // namespace

ItemEditor::ItemEditor(Session& s) : s_(s) {
    s.Trap("orbEcom.frmItems.Form_Load", [&] {
        if (!s.job.rsQuote1 || s.job.rsQuote1->RecordCount() == 0)
            throw Failure(failure::kInvalidProcedureCall, "No job is open.");
        s.job.rsQuote1->MoveFirst();
        auto rs = s.DBGetRS(kItemsQuery, {(*s.job.rsQuote1)["qtnno"]}, db::CursorType::Keyset,
                                        db::LockType::BatchOptimistic);
        if (rs) items_ = std::move(*rs);
    });
}

const char* ItemEditor::SortCaption(int index) {
    return index >= 0 && index < kSortButtons ? kCaptions[index] : "";
}

void ItemEditor::SetOrder(int index) {
    if (index < 0 || index >= kSortButtons || index >= items_.FieldCount()) return;
    items_.Sort(items_.FieldAt(index).name);
}

void ItemEditor::AddAllTags() {
    s_.Trap(kTagSource, [&] { EveryRow(items_, [](db::Recordset& rs) { rs.Set("tosend", "A"); }); });
}

void ItemEditor::RewindTags() {
    s_.Trap(kTagSource, [&] {
        EveryRow(items_, [](db::Recordset& rs) {
            const Value& sent = rs["sent"];
            if (!sent.IsNull() && !Trim(sent.AsText()).empty()) rs.Set("tosend", sent);
        });
    });
}

bool ItemEditor::Close() {
    // One batch, one transaction: on a failure nothing of it reaches the job.
    return s_.Trap("orbEcom.frmItems.cmdExit_Click", [&] { items_.UpdateBatch(); });
}

}  // namespace doz::browser
