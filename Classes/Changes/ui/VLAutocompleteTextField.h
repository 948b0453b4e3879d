#pragma once

#include "Changes/VLAutocompleteDataSource.h"
#include "Changes/VLAutocompleteFieldEditor.h"
#include "Reactive/Disposable.h"

#include <QLineEdit>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <vector>

class VLAutocompleteTextField;

// What a completing one-line field edits with: its providers, its placeholder and the owner's
// binding of editing preferences, handed to the field's own completing editor each time editing
// begins (the field gains the focus). The editor is made at the first edit and kept for the
// field's life; a provider is registered with it at most once, however often editing begins; the
// preference binding of the previous beginning ends before the next is made.
class VLAutocompleteTextFieldCell : public QObject {
    Q_OBJECT
public:
    using PreferenceBinding = std::function<rx::Disposable(QWidget *fieldEditor)>;

    explicit VLAutocompleteTextFieldCell(QObject *parent = nullptr);
    ~VLAutocompleteTextFieldCell() override;

    const std::vector<VLAutocompleteDataSourcePtr> &autocompleteDataSources() const { return dataSources; }
    void setAutocompleteDataSources(std::vector<VLAutocompleteDataSourcePtr> sources)
    {
        dataSources = std::move(sources);
    }
    const PreferenceBinding &bindFieldEditorPreferences() const { return preferenceBinding; }
    void setBindFieldEditorPreferences(PreferenceBinding binding) { preferenceBinding = std::move(binding); }
    QString placeholderString() const { return placeholder; }
    // Shown by the field while it is empty (also before its first edit).
    void setPlaceholderString(const QString &placeholderString);

    // The field's completing editor, made at the first call for a VLAutocompleteTextField; null for
    // any other widget.
    VLAutocompleteFieldEditor *fieldEditorForView(QWidget *view);
    // The editor made so far; null before the first edit.
    VLAutocompleteFieldEditor *fieldEditor() const { return editor; }
    // Run each time editing begins: registers the providers the editor lacks, gives the field the
    // placeholder, renews the preference binding.
    void setUpFieldEditorAttributes(VLAutocompleteFieldEditor *fieldEditor);

    // Where the text goes in the bounds: moved down by half the room above the natural height
    // (rounded down, never up) in a single-line field; unchanged otherwise.
    static QRectF drawingRectForBounds(const QRectF &bounds, double naturalHeight, bool singleLine = true);

private:
    std::vector<VLAutocompleteDataSourcePtr> dataSources;
    PreferenceBinding preferenceBinding;
    QString placeholder;
    QPointer<VLAutocompleteFieldEditor> editor;
    rx::Disposable binding;
};

// A one-line text field with the same @user, #issue and :emoji: completion as
// VLAutocompleteTextView (the commit summary): its cell holds the providers and sets up its
// completing editor whenever the field gains the focus. The text is centred vertically in a
// field taller than one line. Main thread only.
class VLAutocompleteTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit VLAutocompleteTextField(QWidget *parent = nullptr);
    ~VLAutocompleteTextField() override;

    VLAutocompleteTextFieldCell *autocompleteCell() const { return cell; }
    // The field's completing editor; null until the field is first edited.
    VLAutocompleteFieldEditor *fieldEditor() const;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void centreText();

    VLAutocompleteTextFieldCell *cell;
};
