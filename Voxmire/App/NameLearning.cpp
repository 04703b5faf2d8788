#include "App/NameLearning.h"

#include "App/Pills/LearnedTermPill.h"
#include "Devices/PermissionManager.h"
#include "Platform/Loader/DesktopPlatform.h"
#include "Platform/Speech/SpellChecker.h"
#include "Processing/VocabularyService.h"
#include "Settings/SettingsStore.h"
#include "Support/Clock.h"
#include "Support/SharedInstance.h"

NameLearningWatcher& nameLearningWatcher() {
    return SharedInstance<NameLearningWatcher>::get([] {
        return new NameLearningWatcher({
            .settings = SettingsStore::shared(),
            .vocabulary = VocabularyService::shared(),
            .spellChecker = SpellChecker::shared(),
            .workspace = DesktopPlatform::workspace(),
            .accessibility = DesktopPlatform::accessibility(),
            .secureInput = DesktopPlatform::secureInput(),
            .clock = Clock::system(),
            .accessibilityTrusted =
                [] {
                    return PermissionManager::shared().accessibility() ==
                           PermissionManager::PermStatus::granted;
                },
            .showLearnedTerm =
                [](const QString& term, std::function<void()> undo) {
                    LearnedTermPill::shared().show(term, std::move(undo));
                },
        });
    });
}
