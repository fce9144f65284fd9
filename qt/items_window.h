#pragma once
// "Quote Items": binds the item send-state editor; a row of sort buttons sits above
// the grid's columns.
// Failures: none here; the editor traps and logs its own; a failed Close keeps the window open.
#include <QDialog>

#include "browser/item_editor.h"

class QPushButton;
class QTableWidget;

namespace doz::qt {

class ItemsWindow : public QDialog {
    Q_OBJECT

public:
    ItemsWindow(Session& s, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowItems();
    void PlaceSortButtons();

    browser::ItemEditor editor_;
    QWidget* sortRow_;
    QPushButton* cmdSort_[browser::ItemEditor::kSortButtons] = {};
    QTableWidget* grdItems_;
};

}  // namespace doz::qt
