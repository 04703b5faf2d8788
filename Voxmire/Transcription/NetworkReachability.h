#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

// What watches the network path for NetworkReachability: it reports an initial path soon
// after start and then every change, each as satisfied or not.
class PathMonitor {
public:
    virtual ~PathMonitor() = default;
    virtual void start(std::function<void(bool satisfied)> onUpdate) = 0;
};

// Whether the system currently has a usable network path. The router reads it before it
// sends a take to the cloud. Until the first report the network counts as reachable.
class NetworkReachability {
public:
    static NetworkReachability& shared();
    explicit NetworkReachability(std::unique_ptr<PathMonitor> monitor);

    // Starts watching; calls after the first do nothing. Any thread.
    void start();
    bool isSatisfied() const;
    void handlePathUpdate(bool satisfied);

private:
    std::unique_ptr<PathMonitor> monitor_;
    mutable std::mutex lock_;
    bool satisfied_ = true;
    bool started_ = false;
};

// The path monitor of this desktop: Qt's network information (NetworkManager and the like).
// Without a backend the path stays satisfied and the first request tells.
class QtPathMonitor final : public QObject, public PathMonitor {
    Q_OBJECT
public:
    void start(std::function<void(bool satisfied)> onUpdate) override;
};
