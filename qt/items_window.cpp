/*
 * Shows the item editor's recordset in a read-only grid, with a row of sort buttons laid over the
 * grid's columns. A sort button or a tag button calls the editor and then rebuilds the grid
 * through ShowItems. PlaceSortButtons keeps each button over its column as the header resizes, the
 * grid scrolls, or the dialog resizes and is shown. Close accepts only when editor_.Close()
 * succeeds.
 */
#include "qt/items_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "qt/placement.h"
#include "qt/widgets.h"
#include "qt/windows.h"

namespace doz::qt {

namespace {

// The grid has one column per sort button. Extra recordset fields are not shown, and if there are
// fewer fields the trailing columns stay empty.
constexpr int kColumns = browser::ItemEditor::kSortButtons;

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    return NamedButton(parent, name, caption, nullptr, false);
}

}  // namespace

ItemsWindow::ItemsWindow(Session& s, QWidget* parent) : QDialog(parent), editor_(s) {
    setObjectName("frmItems");
    setWindowTitle("Quote Items");

    sortRow_ = new QWidget(this);
    // The grid is created with no rows; ShowItems sets the row count from the recordset.
    grdItems_ = new QTableWidget(0, kColumns, this);
    grdItems_->setObjectName("grdItems");
    grdItems_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdItems_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdItems_->verticalHeader()->hide();
    int buttonHeight = 0;
    for (int i = 0; i < kColumns; ++i) {
        // One object name for the ten, as one control array; the index tells them apart.
        cmdSort_[i] = Button(sortRow_, "cmdSort", browser::ItemEditor::SortCaption(i));
        cmdSort_[i]->setProperty("index", i);
        buttonHeight = std::max(buttonHeight, cmdSort_[i]->sizeHint().height());
        connect(cmdSort_[i], &QPushButton::clicked, this, [this, i] {
            editor_.SetOrder(i);
            ShowItems();
        });
    }
    // The row is as tall as the tallest button.
    sortRow_->setFixedHeight(buttonHeight);

    auto* cmdAddTag = Button(this, "cmdAddTag", "All &Added Tags");
    auto* cmdREwind = Button(this, "cmdREwind", "&Rewind Tags");
    auto* cmdExit = Button(this, "cmdExit", "&Close");
    connect(cmdAddTag, &QPushButton::clicked, this, [this] {
        editor_.AddAllTags();
        ShowItems();
    });
    connect(cmdREwind, &QPushButton::clicked, this, [this] {
        editor_.RewindTags();
        ShowItems();
    });
    // Closing any other way drops the changes, as the batch was never sent.
    connect(cmdExit, &QPushButton::clicked, this, [this] {
        // A failed Close leaves the dialog open with its changes intact.
        if (editor_.Close()) accept();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdAddTag);
    buttons->addWidget(cmdREwind);
    buttons->addStretch();
    buttons->addWidget(cmdExit);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(sortRow_);
    layout->addWidget(grdItems_, 1);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    QHeaderView* header = grdItems_->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, [this] { PlaceSortButtons(); });
    connect(header, &QHeaderView::geometriesChanged, this, [this] { PlaceSortButtons(); });
    connect(grdItems_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceSortButtons(); });

    ShowItems();
    // Columns are first sized to their contents, then widened where needed so each one is at least
    // as wide as its sort button. The dialog width is the sum of the columns plus 40.
    grdItems_->resizeColumnsToContents();
    int width = 0;
    for (int i = 0; i < kColumns; ++i) {
        grdItems_->setColumnWidth(i, std::max(grdItems_->columnWidth(i), cmdSort_[i]->sizeHint().width()));
        width += grdItems_->columnWidth(i);
    }
    Place(this, QSize(width + 40, 420));
}

// A yes-or-no column reads as Yes or nothing, as a shop reads a ticked box.
static QString CellText(const Value& v) {
    if (v.IsBool()) return v.AsBool() ? "Yes" : "";
    return QString::fromStdString(v.AsText());
}

void ItemsWindow::ShowItems() {
    db::Recordset rs = editor_.Items();
    // Rows are allocated from RecordCount before the recordset is walked. Both loops are also
    // limited by the column count and by FieldCount.
    grdItems_->setRowCount(static_cast<int>(rs.RecordCount()));
    QStringList headers;
    for (int f = 0; f < kColumns && f < rs.FieldCount(); ++f) headers << QString::fromStdString(rs.FieldAt(f).name);
    grdItems_->setHorizontalHeaderLabels(headers);
    int row = 0;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext(), ++row)
        for (int f = 0; f < kColumns && f < rs.FieldCount(); ++f)
            grdItems_->setItem(row, f, new QTableWidgetItem(CellText(rs.Get(f))));
}

void ItemsWindow::PlaceSortButtons() {
    const QHeaderView* header = grdItems_->horizontalHeader();
    for (int i = 0; i < kColumns; ++i) {
        const QPoint at =
            sortRow_->mapFrom(this, grdItems_->viewport()->mapTo(this, QPoint(header->sectionViewportPosition(i), 0)));
        cmdSort_[i]->setGeometry(at.x(), 0, header->sectionSize(i), sortRow_->height());
        // A column scrolled partly out of sight takes its button with it, rather than
        // leave it drawn past the grid's edge; scrolling brings both back.
        const int left = header->sectionViewportPosition(i);
        // A column counts as in view only if it lies wholly inside the viewport. For example, with
        // a 600-pixel viewport, a column starting at 550 and 100 wide ends at 650, so its button
        // is hidden. A column scrolled off to the left has a negative start and is hidden too.
        const bool inView = !grdItems_->isColumnHidden(i) && left >= 0 &&
                            left + header->sectionSize(i) <= grdItems_->viewport()->width();
        cmdSort_[i]->setVisible(inView);
    }
}

void ItemsWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Sets the buttons' positions from the grid's geometry after the base class has applied the
    // new size.
    PlaceSortButtons();
}

void ItemsWindow::showEvent(QShowEvent* event) {
    // The column geometry is only reliable once the dialog is shown, so the buttons are placed
    // again here.
    QDialog::showEvent(event);
    PlaceSortButtons();
}

void ShowItemsWindow(Session& s, QWidget* parent) {
    // The window lives on the stack, and exec blocks until it is closed.
    ItemsWindow window(s, parent);
    window.exec();
}

}  // namespace doz::qt
