#pragma once

#include <QTableView>

// The table of changed files. It differs from Qt's table only in what screen readers find
// (VLChangedFileTableAccessible): a file's check box with only some of its lines included reads as
// mixed, where Qt's own cells know checked and unchecked only and would call it excluded. The class
// exists for its name, by which that factory (installed in main) knows the table.
class VLChangedFileTableView : public QTableView {
    Q_OBJECT
public:
    explicit VLChangedFileTableView(QWidget *parent = nullptr);
};
