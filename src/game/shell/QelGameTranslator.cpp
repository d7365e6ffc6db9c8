#include "game/shell/QelGameTranslator.h"

#include "game/shell/ProcessConstants.h"
#include "game/shell/QelGame.h"

namespace {

// Interface texts shorter than this are a bare key hint.
constexpr size_t kHintUnits = 3;

}  // namespace

QelGameTranslator& QelGameTranslator::Instance() {
    static QelGameTranslator translator;
    return translator;
}

bool QelGameTranslator::Translate(std::u16string_view source, MoString& result) const {
    const QelGame* game = QelGame::Instance();
    if (!game || source.empty() || source[0] != u'$') return false;
    MoString text = game->GetDefineText(MoString(source.substr(1)));
    if (text.empty()) return false;

    MoString key;
    if (game->GetHotKeyText(MoString(source), key)) {
        if (source == kPrayStartKey || source == kPrayCompleteKey) {
            // The prayer texts begin with a three-unit placeholder for the key.
            if (text.size() > kHintUnits) text = key + text.substr(kHintUnits);
        } else if (text.size() <= kHintUnits) {
            text = key;
        } else if (const size_t hint = text.rfind(u'('); hint != MoString::npos) {
            text = text.substr(0, hint) + key;
        }
    }
    if (!game->GetWorld()) return false;
    result = text;
    return true;
}

bool QelGameTranslator::TranslateText(MoString& buffer, std::u16string_view source) const {
    const QelGame* game = QelGame::Instance();
    if (source.empty() || source[0] != u'$' || !game) return false;
    MoString text = game->GetDefineText(MoString(source.substr(1)));
    if (text.empty()) return false;
    buffer = text;
    return true;
}
