#include "core/reader.h"

#include "core/catalogue.h"

namespace platform {

ReaderWords WordsFor(ReaderStyle style, const AccessibleText& text) {
    switch (style) {
        case ReaderStyle::LabelThenDescription: return {text.name, text.description, text.description};
        case ReaderStyle::StateInName:
            return {text.description.empty() ? text.name : text.description + ", " + text.name, {}, {}};
        case ReaderStyle::NameThenDescription: break;
    }
    return {text.name, text.description, {}};
}

bool HasLabel(ReaderStyle style) { return style == ReaderStyle::LabelThenDescription; }

std::vector<ReaderEvent> EventsFor(ReaderStyle style, unsigned changes) {
    // With the state in the name, a new state is a new name.
    const bool stateInName = style == ReaderStyle::StateInName;
    std::vector<ReaderEvent> events;
    if (changes & kNameChanged || (stateInName && changes & kDescriptionChanged))
        events.push_back(ReaderEvent::NameChanged);
    if (!stateInName && changes & kDescriptionChanged) events.push_back(ReaderEvent::DescriptionChanged);
    if (changes & kAvailableChanged) events.push_back(ReaderEvent::StateChanged);
    return events;
}

// TRANSLATORS: what a screen reader calls pressing a card, the one action a card has.
std::string PressActionName() { return Tr("Press"); }
// TRANSLATORS: the key that presses the focused card, as the desktop names it.
std::string PressActionKey() { return Tr("Space"); }

}  // namespace platform
