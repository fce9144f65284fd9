/*
 * Keeps rows read from a statement in memory behind a cursor, with filtering, sorting, searching
 * and change tracking, and writes pending changes back to one base table. Load fills a RowStore
 * with values and rows_ with one status entry per row, whose original field indexes a snapshot in
 * originals_ (-1 for none, -2 for a deleted row that needs no DELETE). order_ lists the visible
 * storage rows after filter and sort, and pos_ indexes into order_, so each cursor method goes
 * through order_ to reach a row. Set, AddNew and Delete record rows in edited_; Update or
 * UpdateBatch hand the pending ones to WriteRows, and AcceptRow, Settle and Compact then clear
 * that state. onDeleted_ marks a cursor left on a row just removed from order_.
 */
#include "db/recordset.h"

#include <algorithm>
#include <map>

#include "core/failure.h"
#include "core/text.h"
#include "db/criteria.h"

namespace doz::db {

namespace {

constexpr long kNoCurrentRecord = 3021;
constexpr long kItemNotFound = 3265;
constexpr long kNotAllowed = 3219;
constexpr long kMultiStep = -2147217887;

// A value the field cannot hold, as the provider words it.
Failure MultiStepFailure() {
    return Failure(kMultiStep, "Multiple-step operation generated errors. Check each status value.");
}

// Thrown by cursor moves, by SetAbsolutePosition and by CurrentRow whenever the cursor is before
// the first row, past the last, or on a row just deleted.
[[noreturn]] void NoCurrentRecord() {
    throw Failure(kNoCurrentRecord,
                  "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a "
                  "current record.");
}

// Used both for a field index out of range in Get and when a write finds no base table or no
// usable key columns.
[[noreturn]] void NoKeyInformation() {
    throw Failure(failure::kDatabase, "Insufficient key column information for updating or refreshing.");
}

// Thrown when a DELETE or UPDATE touches no row: the key or the optimistic check no longer matches
// what is stored.
[[noreturn]] void Conflict() {
    throw Failure(failure::kRowConflict,
                  "Row cannot be located for updating. Some values may have been changed since it was last read.");
}

// Brings a value read or assigned to the column's kind without copying when it already is.
void Coerce(Value& v, FieldType type) {
    if (v.IsNull()) return;
    switch (type) {
        case FieldType::Text:
            if (v.IsText()) return;
            break;
        case FieldType::Integer:
            if (v.IsInteger()) return;
            break;
        case FieldType::Double:
            if (v.IsDouble()) return;
            break;
        case FieldType::Boolean:
            if (v.IsBool()) return;
            break;
        case FieldType::DateTime:
            if (v.IsDateTime()) return;
            break;
    }
    v = v.CoercedTo(type);
}

// The dot is accepted so a qualified name such as schema.table is read by SingleTableOf as one
// identifier.
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

}  // namespace

// data_ is given the field count as its row width; the set starts with no rows, so order_ is
// empty.
Recordset::Recordset(std::vector<Field> fields) : fields_(std::move(fields)), data_(fields_.size()) {
    BuildNameIndex();
}

// Keys are lower case so FieldIndex can match names without regard to case.
void Recordset::BuildNameIndex() {
    nameIndex_.clear();
    for (std::size_t i = 0; i < fields_.size(); ++i) nameIndex_.emplace(ToLower(fields_[i].name), static_cast<int>(i));
}

// The first Step runs before the columns are described and its result says whether there is a
// first row; the loop reads that row and steps again. Each value is fetched as the column's
// declared kind and then coerced. An empty baseTable_, from a source that is not a simple
// single-table query, later makes any write fail with NoKeyInformation.
Recordset Recordset::Load(Statement& st, std::string source) {
    Recordset rs;
    rs.source_ = std::move(source);
    rs.baseTable_ = SingleTableOf(rs.source_);
    bool more = st.Step();
    const int n = st.ColumnCount();
    rs.fields_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        ColumnInfo c = st.Column(i);
        rs.fields_.push_back(Field{std::move(c.name), FieldTypeFromDeclared(c.declaredType)});
    }
    rs.BuildNameIndex();
    rs.data_ = RowStore(rs.fields_.size());
    for (; more; more = st.Step()) {
        Value* row = rs.data_.Append();
        for (int i = 0; i < n; ++i) {
            const FieldType type = rs.fields_[static_cast<std::size_t>(i)].type;
            row[i] = st.Get(i, type);
            Coerce(row[i], type);
        }
        rs.rows_.push_back(Row{});
    }
    rs.RebuildOrder();
    return rs;
}

// Without this connection_ stays null: Update then writes nothing and UpdateBatch throws for a set
// read from a source.
void Recordset::Attach(std::shared_ptr<Connection> connection, CursorType cursor, LockType lock) {
    connection_ = std::move(connection);
    cursor_ = cursor;
    lock_ = lock;
}

// Returns -1 for an unknown name; RequireField throws instead.
int Recordset::FieldIndex(std::string_view name) const {
    // Most names are already lower case; look them up without building a new string.
    bool lower = std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    const auto it = lower ? nameIndex_.find(std::string(name)) : nameIndex_.find(ToLower(name));
    return it == nameIndex_.end() ? -1 : it->second;
}

int Recordset::RequireField(std::string_view name) const {
    const int i = FieldIndex(name);
    if (i < 0)
        throw Failure(kItemNotFound, "Item cannot be found in the collection corresponding to the requested name or "
                                     "ordinal. (" + std::string(name) + ")");
    return i;
}

// Counts visible rows only: filtered-out and deleted rows are not in order_.
long Recordset::RecordCount() const { return static_cast<long>(order_.size()); }

void Recordset::MoveFirst() {
    pos_ = 0;
    onDeleted_ = false;
}

// On an empty set pos_ is left at 0 instead of -1.
void Recordset::MoveLast() {
    pos_ = static_cast<long>(order_.size()) - 1;
    if (order_.empty()) pos_ = 0;
    onDeleted_ = false;
}

// Example: visible rows A, B, C with the cursor on B; Delete removes B from order_, so C now sits
// at pos_ 1 and this call only clears onDeleted_, landing on C.
void Recordset::MoveNext() {
    if (Eof()) NoCurrentRecord();
    // After a Delete the next row has already slid into the current position.
    if (!onDeleted_) ++pos_;
    onDeleted_ = false;
}

void Recordset::MovePrevious() {
    if (Bof()) NoCurrentRecord();
    --pos_;
    onDeleted_ = false;
}

// One-based; 0 when there is no current record.
long Recordset::AbsolutePosition() const { return AtEnd() || onDeleted_ ? 0 : pos_ + 1; }

// Accepts 1 to RecordCount and converts to the zero-based pos_.
void Recordset::SetAbsolutePosition(long position) {
    if (position < 1 || position > static_cast<long>(order_.size())) NoCurrentRecord();
    pos_ = position - 1;
    onDeleted_ = false;
}

// Maps the cursor through order_ to the storage row used by rows_ and RowValues.
std::size_t Recordset::CurrentRow() const {
    if (AtEnd() || onDeleted_) NoCurrentRecord();
    return order_[static_cast<std::size_t>(pos_)];
}

const Value& Recordset::Get(int index) const {
    if (index < 0 || index >= FieldCount()) NoKeyInformation();
    return RowValues(CurrentRow())[index];
}

// A coercion failure and a text value left in a numeric or date column are both reported as the
// multi-step failure. The first edit of an Unchanged row snapshots its values before the
// assignment, so CancelUpdate and the UPDATE's optimistic check see what was read; New and
// Modified rows keep their status and any existing snapshot.
void Recordset::Set(int index, Value value) {
    const std::size_t row = CurrentRow();
    const FieldType type = fields_.at(static_cast<std::size_t>(index)).type;
    try {
        Coerce(value, type);
    } catch (const Failure&) {
        throw MultiStepFailure();
    }
    if ((type == FieldType::Integer || type == FieldType::Double || type == FieldType::DateTime) && value.IsText())
        throw MultiStepFailure();
    Row& r = rows_[row];
    if (r.status == RowStatus::Unchanged) {
        r.status = RowStatus::Modified;
        edited_.push_back(static_cast<std::uint32_t>(row));
        if (r.original < 0) {
            r.original = static_cast<std::int32_t>(originals_.size());
            originals_.emplace_back(RowValues(row), RowValues(row) + fields_.size());
        }
    }
    RowValues(row)[index] = std::move(value);
}

// A row without a snapshot returns its current value.
const Value& Recordset::OriginalValue(std::string_view name) const {
    const int i = RequireField(name);
    const std::size_t row = CurrentRow();
    const Row& r = rows_[row];
    return r.original >= 0 ? originals_[static_cast<std::size_t>(r.original)][static_cast<std::size_t>(i)]
                           : RowValues(row)[i];
}

RowStatus Recordset::Status() const { return rows_[CurrentRow()].status; }

// Names in the criterion resolve through FieldIndex. From BOF the search starts at the first row,
// otherwise at pos_, or pos_ + 1 when skipCurrent is set; on a deleted slot the next row already
// sits at pos_, so it is not skipped. With no match the cursor moves to order_.size(), past the
// last row.
bool Recordset::Find(std::string_view criterion, bool skipCurrent) {
    const Criteria c = Criteria::Parse(criterion, [this](std::string_view n) { return FieldIndex(n); });
    long start = Bof() ? 0 : pos_ + ((skipCurrent && !onDeleted_) ? 1 : 0);
    onDeleted_ = false;
    for (long i = start; i < static_cast<long>(order_.size()); ++i)
        if (c.Matches(RowValues(order_[static_cast<std::size_t>(i)]))) {
            pos_ = i;
            return true;
        }
    pos_ = static_cast<long>(order_.size());
    return false;
}

// A null value matches only null fields; any other value is compared with CompareForCriteria, the
// same comparison the text sort uses.
bool Recordset::FindValue(std::string_view field, const Value& value, bool skipCurrent) {
    const int f = RequireField(field);
    long start = Bof() ? 0 : pos_ + ((skipCurrent && !onDeleted_) ? 1 : 0);
    onDeleted_ = false;
    for (long i = start; i < static_cast<long>(order_.size()); ++i) {
        const Value& v = RowValues(order_[static_cast<std::size_t>(i)])[f];
        if (value.IsNull() ? v.IsNull() : (!v.IsNull() && CompareForCriteria(v, value) == 0)) {
            pos_ = i;
            return true;
        }
    }
    pos_ = static_cast<long>(order_.size());
    return false;
}

// A blank criterion clears the filter. RebuildOrder moves the cursor back to the first row.
void Recordset::Filter(std::string_view criteria) {
    // Parse first so a bad filter leaves the old one in place.
    if (!Trim(criteria).empty())
        (void)Criteria::Parse(criteria, [this](std::string_view n) { return FieldIndex(n); });
    filter_ = std::string(criteria);
    RebuildOrder();
}

// Example: "Name DESC, Id" yields the index of Name with true, then the index of Id with false.
// The suffix is matched with its leading space, so a bare name is never cut.
std::vector<std::pair<int, bool>> Recordset::SortKeys(std::string_view order) const {
    std::vector<std::pair<int, bool>> keys;  // field, descending
    for (const std::string& part : Split(order, ',')) {
        std::string_view p = Trim(part);
        if (p.empty()) continue;
        bool desc = false;
        if (EndsWithIgnoreCase(p, " DESC")) {
            desc = true;
            p = Trim(p.substr(0, p.size() - 5));
        } else if (EndsWithIgnoreCase(p, " ASC")) {
            p = Trim(p.substr(0, p.size() - 4));
        }
        keys.emplace_back(RequireField(p), desc);
    }
    return keys;
}

void Recordset::Sort(std::string_view order) {
    (void)SortKeys(order);  // a bad field name fails before anything changes
    sort_ = std::string(order);
    RebuildOrder();
}

// Filter and sort are parsed again on every call. Deleted rows are always left out, stable_sort
// keeps storage order among equal keys, and text pairs compare with CompareForCriteria while other
// pairs use Value::Compare. The cursor returns to the first row.
void Recordset::RebuildOrder() {
    order_.clear();
    std::optional<Criteria> criteria;
    if (!Trim(filter_).empty())
        criteria = Criteria::Parse(filter_, [this](std::string_view n) { return FieldIndex(n); });
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (rows_[r].status == RowStatus::Deleted) continue;
        if (criteria && !criteria->Matches(RowValues(r))) continue;
        order_.push_back(static_cast<std::uint32_t>(r));
    }
    if (!Trim(sort_).empty()) {
        const auto keys = SortKeys(sort_);
        std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
            for (const auto& [f, desc] : keys) {
                const Value& x = RowValues(a)[f];
                const Value& y = RowValues(b)[f];
                int c = (x.IsText() && y.IsText()) ? CompareForCriteria(x, y) : Value::Compare(x, y);
                if (c != 0) return desc ? c > 0 : c < 0;
            }
            return false;
        });
    }
    pos_ = 0;
    onDeleted_ = false;
}

// The new row goes to the end of order_ whatever the filter or sort, becomes current, and is
// listed in edited_ at once.
void Recordset::AddNew() {
    data_.Append();
    rows_.push_back(Row{RowStatus::New, -1});
    edited_.push_back(static_cast<std::uint32_t>(rows_.size() - 1));
    order_.push_back(static_cast<std::uint32_t>(rows_.size() - 1));
    pos_ = static_cast<long>(order_.size()) - 1;
    onDeleted_ = false;
}

// Writes only the current row, only when attached and not in batch-optimistic mode; otherwise
// edits wait for UpdateBatch.
void Recordset::Update() {
    const std::size_t row = CurrentRow();
    if (connection_ && lock_ != LockType::BatchOptimistic && rows_[row].status != RowStatus::Unchanged) {
        WriteRows({row});
    }
}

// A new row becomes a deleted row needing no DELETE, and the cursor is left on its slot as after
// Delete. A modified row gets its snapshot back; the snapshot stays in originals_ until Settle or
// Compact drop it, and its edited_ entry is filtered out by PendingRows.
void Recordset::CancelUpdate() {
    const std::size_t row = CurrentRow();
    Row& r = rows_[row];
    if (r.status == RowStatus::New) {
        r.status = RowStatus::Deleted;
        r.original = -2;  // never reached the database: nothing to delete there
        order_.erase(order_.begin() + pos_);
        onDeleted_ = true;
        return;
    }
    if (r.status == RowStatus::Modified) {
        const auto& orig = originals_[static_cast<std::size_t>(r.original)];
        std::copy(orig.begin(), orig.end(), RowValues(row));
        r.status = RowStatus::Unchanged;
        r.original = -1;
    }
}

// A row from the database keeps a snapshot so DELETE can use the key as read, even if the key was
// edited first. A Modified row is already in edited_, so only an Unchanged one is added.
void Recordset::Delete() {
    const std::size_t row = CurrentRow();
    Row& r = rows_[row];
    // A row that never reached the database is simply dropped.
    if (r.status == RowStatus::New) {
        std::fill(RowValues(row), RowValues(row) + fields_.size(), Value());
        r.status = RowStatus::Deleted;
        r.original = -2;
    } else {
        if (r.original < 0) {
            r.original = static_cast<std::int32_t>(originals_.size());
            originals_.emplace_back(RowValues(row), RowValues(row) + fields_.size());
        }
        if (r.status == RowStatus::Unchanged) edited_.push_back(static_cast<std::uint32_t>(row));
        r.status = RowStatus::Deleted;
    }
    order_.erase(order_.begin() + pos_);
    onDeleted_ = true;
}

// Rows added and then deleted, marked -2, are not counted.
long Recordset::PendingCount() const {
    long n = 0;
    for (std::size_t r : PendingRows())
        if (rows_[r].original != -2) ++n;
    return n;
}

// edited_ can hold a row twice, for example after CancelUpdate and a new edit, and can hold rows
// back to Unchanged; sorting and unique give each pending row once, in storage order.
std::vector<std::size_t> Recordset::PendingRows() const {
    std::vector<std::size_t> pending;
    pending.reserve(edited_.size());
    for (std::uint32_t r : edited_)
        if (rows_[r].status != RowStatus::Unchanged) pending.push_back(r);
    std::sort(pending.begin(), pending.end());
    pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
    return pending;
}

// A set built in memory, with no source, accepts its changes locally.
void Recordset::UpdateBatch() {
    const std::vector<std::size_t> pending = PendingRows();
    if (pending.empty()) return;
    if (!connection_) {
        // A record set made in memory keeps its edits; one read from the database and
        // then detached has nowhere to write them, and must not pretend it did.
        if (!source_.empty()) throw Failure(kNotAllowed, "Operation is not allowed in this context.");
        for (std::size_t r : pending) AcceptRow(r);
        Settle();
        return;
    }
    WriteRows(pending);
}

// What one batch shares: the key columns, the statement texts by the shape of a
// change (which columns changed, which of them were null), and one parameter list.
struct Recordset::Batch {
    // Field indexes of the primary key columns, in the order PrimaryKey gives them.
    std::vector<int> keys;
    std::map<std::vector<int>, std::string> updates;  // changed fields, null originals negated
    Params params;
    // Reused for each UpdateRow and used as the key into updates.
    std::vector<int> shape;
    std::vector<std::pair<std::size_t, Value>> generated;  // applied only once everything is written
};

// Every primary key column must be a field of this set. A transaction is opened only when none is
// running; on failure it is rolled back and the error rethrown, with row statuses untouched so the
// batch can be retried. Generated keys are stored only after the commit, so a rolled-back insert
// leaves no key behind.
void Recordset::WriteRows(const std::vector<std::size_t>& pending) {
    if (baseTable_.empty()) NoKeyInformation();
    Connection& conn = *connection_;
    Batch batch;
    for (const std::string& k : conn.PrimaryKey(baseTable_)) {
        const int i = FieldIndex(k);
        if (i < 0) NoKeyInformation();
        batch.keys.push_back(i);
    }
    if (batch.keys.empty()) NoKeyInformation();

    const bool own = !conn.InTransaction();
    if (own) conn.BeginTrans();
    try {
        for (std::size_t row : pending) WriteRow(row, batch);
        if (own) conn.CommitTrans();
    } catch (...) {
        if (own) conn.RollbackTrans();
        throw;
    }
    for (auto& [row, key] : batch.generated) RowValues(row)[batch.keys.front()] = std::move(key);
    for (std::size_t row : pending) AcceptRow(row);
    Settle();
}

// Params are cleared per row because the batch reuses one list.
void Recordset::WriteRow(std::size_t row, Batch& batch) {
    const Row& r = rows_[row];
    batch.params.clear();
    switch (r.status) {
        case RowStatus::Unchanged: return;
        case RowStatus::Deleted:
            if (r.original != -2) DeleteRow(row, batch);  // else added and deleted before it was written
            return;
        case RowStatus::Modified: return UpdateRow(row, batch);
        case RowStatus::New: return InsertRow(row, batch);
    }
}

// A row with no snapshot (Unchanged, or original -1 or -2) uses its current values.
const Value* Recordset::OriginalValues(std::size_t row) const {
    const std::int32_t original = rows_[row].original;
    return original >= 0 ? originals_[static_cast<std::size_t>(original)].data() : RowValues(row);
}

// Example: keys naming id and site give " WHERE id = ? AND site = ?".
std::string Recordset::WhereKeys(const std::vector<int>& keys) const {
    std::string w = " WHERE ";
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (k) w += " AND ";
        w += fields_[static_cast<std::size_t>(keys[k])].name + " = ?";
    }
    return w;
}

// Key values come from the snapshot, so a row whose key was edited before deletion still matches.
void Recordset::DeleteRow(std::size_t row, Batch& batch) {
    const Value* orig = OriginalValues(row);
    for (int k : batch.keys) batch.params.push_back(orig[k]);
    if (connection_->Execute("DELETE FROM " + baseTable_ + WhereKeys(batch.keys), batch.params) == 0) Conflict();
}

// Each field that differs is f, or -f-1 when its original was null: changing field 0 from 5 to 6
// and field 3 from null to "x" gives {0, -4}. Parameters follow the statement's placeholders: new
// values for the shape, then original keys, then originals of the non-null entries, since null
// ones are checked with IS NULL.
void Recordset::UpdateRow(std::size_t row, Batch& batch) {
    const Value* cur = RowValues(row);
    const Value* orig = OriginalValues(row);
    std::vector<int>& shape = batch.shape;
    shape.clear();
    for (int f = 0; f < FieldCount(); ++f)
        if (!cur[f].SameAs(orig[f])) shape.push_back(orig[f].IsNull() ? -f - 1 : f);
    if (shape.empty()) return;
    const std::string& sql = UpdateStatement(batch);
    Params& params = batch.params;
    for (int s : shape) params.push_back(cur[s < 0 ? -s - 1 : s]);
    for (int k : batch.keys) params.push_back(orig[k]);
    for (int s : shape)
        if (s >= 0) params.push_back(orig[s]);
    if (connection_->Execute(sql, params) == 0) Conflict();
}

// Texts are cached per shape for one batch, and a map element keeps its address, so rows changed
// the same way share one string. Shape {0, -4} gives SET on fields 0 and 3, the key WHERE, then
// the connection's equality marker for field 0 and IS NULL for field 3.
const std::string& Recordset::UpdateStatement(Batch& batch) const {
    std::string& sql = batch.updates[batch.shape];
    if (!sql.empty()) return sql;
    sql = "UPDATE " + baseTable_ + " SET ";
    for (std::size_t i = 0; i < batch.shape.size(); ++i) {
        const int f = batch.shape[i] < 0 ? -batch.shape[i] - 1 : batch.shape[i];
        sql += (i ? ", " : "") + fields_[static_cast<std::size_t>(f)].name + " = ?";
    }
    sql += WhereKeys(batch.keys);
    // The optimistic check: every changed column still holds what was first read.
    for (int s : batch.shape) {
        const Field& field = fields_[static_cast<std::size_t>(s < 0 ? -s - 1 : s)];
        sql += " AND " + (s < 0 ? field.name + " IS NULL" : connection_->EqualsMarker(field.name, field.type));
    }
    return sql;
}

// Null columns are left out so their defaults apply; with every column null the statement uses
// DEFAULT VALUES. Only a single null key column is read back with RETURNING; other inserts use
// Execute, and their row count is not checked.
void Recordset::InsertRow(std::size_t row, Batch& batch) {
    const Value* cur = RowValues(row);
    const std::vector<int>& keys = batch.keys;
    std::string cols, marks;
    for (int f = 0; f < FieldCount(); ++f) {
        if (cur[f].IsNull()) continue;
        if (!cols.empty()) cols += ", ", marks += ", ";
        cols += fields_[static_cast<std::size_t>(f)].name;
        marks += "?";
        batch.params.push_back(cur[f]);
    }
    const std::string sql =
        "INSERT INTO " + baseTable_ + (cols.empty() ? " DEFAULT VALUES" : " (" + cols + ") VALUES (" + marks + ")");
    if (keys.size() != 1 || !cur[keys.front()].IsNull()) {
        connection_->Execute(sql, batch.params);
        return;
    }
    // The database makes the key; read it back so the row can be changed later.
    const Field& key = fields_[static_cast<std::size_t>(keys.front())];
    Value made = connection_->Scalar(sql + " RETURNING " + key.name, batch.params);
    Coerce(made, key.type);
    batch.generated.emplace_back(row, std::move(made));
}

// Called after a successful write or a local accept; a deleted row is marked -2 so Settle and
// Compact remove it.
void Recordset::AcceptRow(std::size_t row) {
    Row& r = rows_[row];
    if (r.status == RowStatus::Deleted) {
        r.original = -2;  // gone for good; Compact drops it
        return;
    }
    r.status = RowStatus::Unchanged;
    r.original = -1;
}

void Recordset::Settle() {
    // Only rows still pending stay on the list. The full compaction is paid only when
    // rows were deleted, so writing a few rows of a large set stays cheap.
    bool dropped = false;
    std::vector<std::uint32_t> still;
    for (std::uint32_t r : edited_) {
        if (rows_[r].status == RowStatus::Deleted && rows_[r].original == -2) dropped = true;
        else if (rows_[r].status != RowStatus::Unchanged) still.push_back(r);
    }
    edited_ = std::move(still);
    if (dropped) {
        Compact();
    } else if (edited_.empty()) {
        originals_.clear();
    }
}

// Example: four rows with row 1 dropped give remap {0, -1, 1, 2}. Snapshots of rows that still
// hold one are renumbered in row order. The current row is found again in order_; if the cursor
// was at an end or on a deleted slot, pos_ is left as it was.
void Recordset::Compact() {
    // Drop deleted rows and stale originals, keeping the current row where it was.
    const long currentRow = (!AtEnd() && !onDeleted_) ? static_cast<long>(order_[static_cast<std::size_t>(pos_)]) : -1;
    std::vector<std::int64_t> remap(rows_.size(), -1);
    std::size_t out = 0;
    const std::size_t nf = fields_.size();
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (rows_[r].status == RowStatus::Deleted && rows_[r].original == -2) continue;
        if (out != r) {
            std::move(RowValues(r), RowValues(r) + nf, RowValues(out));
            rows_[out] = rows_[r];
        }
        remap[r] = static_cast<std::int64_t>(out++);
    }
    rows_.resize(out);
    data_.Truncate(out);
    // Originals of rows still pending stay; the rest are dropped.
    std::vector<std::vector<Value>> kept;
    for (Row& r : rows_)
        if (r.original >= 0) {
            kept.push_back(std::move(originals_[static_cast<std::size_t>(r.original)]));
            r.original = static_cast<std::int32_t>(kept.size() - 1);
        }
    originals_ = std::move(kept);
    std::vector<std::uint32_t> order;
    for (std::uint32_t r : order_)
        if (remap[r] >= 0) order.push_back(static_cast<std::uint32_t>(remap[r]));
    order_ = std::move(order);
    std::vector<std::uint32_t> edited;
    for (std::uint32_t r : edited_)
        if (remap[r] >= 0) edited.push_back(static_cast<std::uint32_t>(remap[r]));
    edited_ = std::move(edited);
    if (currentRow >= 0 && remap[static_cast<std::size_t>(currentRow)] >= 0) {
        const auto it = std::find(order_.begin(), order_.end(),
                                  static_cast<std::uint32_t>(remap[static_cast<std::size_t>(currentRow)]));
        pos_ = static_cast<long>(it - order_.begin());
    }
}

// Returns the table name only for a query with one top-level FROM followed by a single name. It
// returns empty for a second FROM, a UNION or JOIN after the FROM, a missing name, or a comma
// before WHERE or ORDER. Structure is read from a lower-case copy, and the name is cut from sql so
// it keeps its case.
std::string SingleTableOf(std::string_view sql) {
    const std::string s = ToLower(sql);
    std::size_t from = std::string::npos;
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // A doubled quote inside a literal toggles twice, so scanning stays inside the literal.
        if (c == '\'') quoted = !quoted;
        if (quoted) continue;
        // Depth tracking skips FROM, UNION and JOIN inside subqueries.
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (depth == 0 && s.compare(i, 4, "from") == 0 && (i == 0 || !IsIdentChar(s[i - 1])) &&
                 (i + 4 >= s.size() || !IsIdentChar(s[i + 4]))) {
            if (from != std::string::npos) return {};
            from = i + 4;
        } else if (depth == 0 && (s.compare(i, 5, "union") == 0 || s.compare(i, 4, "join") == 0) &&
                   (i == 0 || !IsIdentChar(s[i - 1])) && from != std::string::npos) {
            return {};
        }
    }
    if (from == std::string::npos) return {};
    std::size_t p = from;
    while (p < sql.size() && std::isspace(static_cast<unsigned char>(sql[p]))) ++p;
    const std::size_t b = p;
    while (p < sql.size() && IsIdentChar(sql[p])) ++p;
    if (b == p) return {};
    std::string table(sql.substr(b, p - b));
    // Anything after the table but a clause or an alias means several tables.
    std::size_t q = p;
    while (q < s.size() && std::isspace(static_cast<unsigned char>(s[q]))) ++q;
    std::size_t depthAfter = 0;
    for (std::size_t i = q; i < s.size(); ++i) {
        if (s[i] == '(') ++depthAfter;
        else if (s[i] == ')' && depthAfter) --depthAfter;
        else if (s[i] == ',' && depthAfter == 0) {
            // A comma before WHERE names another table; after it, it is part of a clause.
            const std::size_t where = s.find("where", q);
            const std::size_t order = s.find("order", q);
            const std::size_t clause = std::min(where, order);
            if (i < clause) return {};
            break;
        }
    }
    return table;
}

}  // namespace doz::db
