#pragma once

#include <QMainWindow>

// The program's main window. It holds the repository list and the selected repository's content.
class VLMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit VLMainWindow(QWidget *parent = nullptr);
};
