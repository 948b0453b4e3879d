/*
 * Attaches a completing editor to a one-line field and keeps the field's text vertically centred.
 * Gaining the focus fetches or makes the editor, hands it the providers, the placeholder and a
 * fresh preference binding, then lets QLineEdit handle the event. Providers or a binding function
 * set on the cell are merely stored, so they take effect at the next focus. Resizing turns the
 * spare height into a top text margin.
 */
#include "VLAutocompleteTextField.h"

#include "VLAutocompleteFieldEditor.h"

#include <QFocusEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>

VLAutocompleteTextFieldCell::VLAutocompleteTextFieldCell(QObject *parent) : QObject(parent)
{}

VLAutocompleteTextFieldCell::~VLAutocompleteTextFieldCell()
{
    binding.dispose();
}

void VLAutocompleteTextFieldCell::setPlaceholderString(const QString &placeholderString)
{
    placeholder = placeholderString;
    if (auto *field = qobject_cast<QLineEdit *>(parent()))
        field->setPlaceholderText(placeholder);
}

VLAutocompleteFieldEditor *VLAutocompleteTextFieldCell::fieldEditorForView(QWidget *view)
{
    auto *field = qobject_cast<VLAutocompleteTextField *>(view);
    if (!field)
        return nullptr;
    // The pointer is a QPointer, so it reads null again if the editor has been destroyed, and the
    // next call then makes another.
    if (!editor)
        editor = new VLAutocompleteFieldEditor(field);
    return editor;
}

void VLAutocompleteTextFieldCell::setUpFieldEditorAttributes(VLAutocompleteFieldEditor *fieldEditor)
{
    if (!fieldEditor)
        return;
    for (const VLAutocompleteDataSourcePtr &dataSource : dataSources) {
        if (!fieldEditor->hasAutocompleteDataSource(dataSource))
            fieldEditor->addAutocompleteDataSource(dataSource);
    }
    if (auto *field = qobject_cast<QLineEdit *>(fieldEditor->textWidget()))
        field->setPlaceholderText(placeholder);
    // Ending the old binding first keeps two of them from acting on the same widget. Without a
    // binding function an empty disposable takes its place.
    binding.dispose();
    binding = preferenceBinding ? preferenceBinding(fieldEditor->textWidget()) : rx::Disposable();
}

QRectF VLAutocompleteTextFieldCell::drawingRectForBounds(const QRectF &bounds, double naturalHeight, bool singleLine)
{
    if (!singleLine)
        return bounds;
    // With bounds 40 high and a natural height of 17, half the spare room is 11.5, so the text
    // moves down 11 and keeps a height of 29. The lower limit of 0 keeps text taller than its
    // bounds at the top edge.
    const double offset = std::max(0.0, std::floor((bounds.height() - naturalHeight) * 0.5));
    return QRectF(bounds.x(), bounds.y() + offset, bounds.width(), bounds.height() - offset);
}

VLAutocompleteTextField::VLAutocompleteTextField(QWidget *parent)
    : QLineEdit(parent), cell(new VLAutocompleteTextFieldCell(this))
{
    // The cell centres the text itself.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

VLAutocompleteTextField::~VLAutocompleteTextField() = default;

VLAutocompleteFieldEditor *VLAutocompleteTextField::fieldEditor() const
{
    return cell->fieldEditor();
}

void VLAutocompleteTextField::focusInEvent(QFocusEvent *event)
{
    // Editing begins: the cell's editor, set up afresh.
    cell->setUpFieldEditorAttributes(cell->fieldEditorForView(this));
    QLineEdit::focusInEvent(event);
}

void VLAutocompleteTextField::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    centreText();
}

void VLAutocompleteTextField::centreText()
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect inner = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const double natural = fontMetrics().height() + 2;
    const QRectF drawing = VLAutocompleteTextFieldCell::drawingRectForBounds(QRectF(inner), natural);
    const int offset = int(drawing.top() - inner.top());
    const QMargins margins = textMargins();
    // The margins are written just when the offset changes, so a resize that alters nothing but
    // the width causes no extra layout.
    if (margins.top() != offset)
        setTextMargins(margins.left(), offset, margins.right(), 0);
}
