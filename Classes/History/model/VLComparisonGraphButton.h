#pragma once

#include "History/VLComparisonGraph.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

// What a click on a button of the graph page does. The page reports the number back.
enum class VLComparisonGraphAction {
    Update = 1,      // merge the compare branch into the current branch
    Sync = 2,        // sync the current branch, or publish it when it is not published
    Compare = 3,     // choose a compare branch
    ViewBranch = 4,  // drop the compare branch and show the current branch alone
};

// The description of one button the graph page draws beside the lanes: the native side decides
// which buttons exist and what they say, the page only draws them. A value; two buttons are equal
// when every field is.
class VLComparisonGraphButton {
public:
    VLComparisonGraphButton(QString text, VLComparisonGraphAction action, QString direction, bool dropdown,
                            bool disabled, std::optional<QString> icon, std::optional<QString> title);
    // A button without dropdown, icon or title.
    VLComparisonGraphButton(QString text, VLComparisonGraphAction action, QString direction, bool disabled);

    const QString &text() const { return m_text; }
    VLComparisonGraphAction action() const { return m_action; }
    // "left" or "right": the side of the row the page puts the button on.
    const QString &direction() const { return m_direction; }
    // The button opens a chooser.
    bool dropdown() const { return m_dropdown; }
    bool disabled() const { return m_disabled; }
    // The glyph's name ("branch", "compare", "sync", "upload"); nothing for none.
    const std::optional<QString> &icon() const { return m_icon; }
    // The longer description of what the button does.
    const std::optional<QString> &title() const { return m_title; }

    bool operator==(const VLComparisonGraphButton &other) const = default;
    size_t hashValue() const;

    // The buttons for the graph, in the page's order: update, view branch and sync with a compare
    // lane; compare and sync without.
    static std::vector<VLComparisonGraphButton> buttonsForGraph(const VLComparisonGraph &graph);
    static VLComparisonGraphButton compareButton(const VLComparisonGraph &graph);
    static VLComparisonGraphButton syncButton(const VLComparisonGraph &graph);
    static VLComparisonGraphButton updateButton(const VLComparisonGraph &graph);
    static VLComparisonGraphButton viewBranchButton(const VLComparisonGraph &graph);

private:
    QString m_text;
    VLComparisonGraphAction m_action;
    QString m_direction;
    bool m_dropdown = false;
    bool m_disabled = false;
    std::optional<QString> m_icon;
    std::optional<QString> m_title;
};

size_t qHash(const VLComparisonGraphButton &button, size_t seed = 0);
