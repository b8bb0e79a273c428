#pragma once
// What a screen reader is told of a card, and with which events, for each way a desktop's
// reader takes it in. A host names the style its reader needs and sends what it is given; the
// words and the events are decided here alone.
#include <string>
#include <vector>

#include "core/form.h"

namespace platform {

enum class ReaderStyle {
    // What the card shows as a label, said before the name, and again as the description:
    // for a reader that says a label first and speaks a change of the focus's description.
    LabelThenDescription,
    // What the card shows, then where it is, as one name and nothing else: for a reader that
    // goes on saying a label or a description it has read, but reads a name afresh each time.
    StateInName,
    // The name, then what the card shows as its description; no label.
    NameThenDescription,
};

// The words of one card as its reader is to get them; empty ones are not offered.
struct ReaderWords {
    std::string name, description, label;
    bool operator==(const ReaderWords&) const = default;
};
// Whether a card has a label of its own, a child that holds ReaderWords::label.
bool HasLabel(ReaderStyle style);

// What a host sends for a card: each maps onto one event of its desktop's interface.
enum class ReaderEvent { Focus, NameChanged, DescriptionChanged, StateChanged };

ReaderWords WordsFor(ReaderStyle style, const AccessibleText& text);
// The events for a change of the form's words (AccessibleChange bits), in the order to send.
std::vector<ReaderEvent> EventsFor(ReaderStyle style, unsigned changes);

// The name of a card's one action, and the key that does it, in the player's language.
std::string PressActionName();
std::string PressActionKey();

}  // namespace platform
