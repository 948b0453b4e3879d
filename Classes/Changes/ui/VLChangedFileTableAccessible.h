#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPair>

class QTableView;

// The changed files' table as screen readers see it: a table of cells named by the model's
// accessible text (else its display text), whose check boxes read as checked, unchecked or mixed
// (some of the file's lines included) and toggle the file's inclusion as a click does. Selecting a
// row selects its file.
//
// Cells are made when asked for and forgotten at every change of the model. Main thread only.
class VLChangedFileTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit VLChangedFileTableAccessible(QTableView *table);
    ~VLChangedFileTableAccessible() override;

    // The accessibility factory for VLChangedFileTableView.
    static QAccessibleInterface *factory(const QString &className, QObject *object);

    QTableView *view() const;

    // QAccessibleInterface
    void *interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int) const override { return QString(); }
    QString rowDescription(int) const override { return QString(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

private:
    void forgetCells();

    mutable QHash<QPair<int, int>, QAccessible::Id> cells;
};
