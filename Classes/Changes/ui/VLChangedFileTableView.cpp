/*
 * Hands the parent to Qt's table and sets nothing else.
 */
#include "VLChangedFileTableView.h"

VLChangedFileTableView::VLChangedFileTableView(QWidget *parent) : QTableView(parent)
{}
