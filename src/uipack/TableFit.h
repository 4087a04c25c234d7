#pragma once
// Windows whose grid must show every column whole.
class QTableView;
class QWidget;

// Grows `window` so that every column of `table` shows without scrolling,
// as far as the screen allows; it never shrinks under the user's width.
// Only a window on screen knows what lies around its grid's viewport, so a
// hidden one is left alone.
void GrowToColumns(QWidget* window, QTableView* table);
