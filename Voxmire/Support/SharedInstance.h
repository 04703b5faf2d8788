#pragma once

#include <QCoreApplication>

// The process-wide instance of a shell object that owns windows or sound devices. It is
// made on first use and deleted by the application object's clean-up, while the window
// system and the sound server connection still exist (a function-local static would be
// destroyed only after the application object, too late for its windows).
template <typename T>
class SharedInstance {
public:
    template <typename Make>
    static T& get(Make make) {
        if (!instance_) {
            instance_ = make();
            qAddPostRoutine(&SharedInstance::destroy);
        }
        return *instance_;
    }

private:
    static void destroy() {
        delete instance_;
        instance_ = nullptr;
    }

    static inline T* instance_ = nullptr;
};
