/*
 * Moves device events onto a message thread. The source's callback only copies each event into a
 * WM_DEVICE_CHANGED message. The thread then hands it to HandleDeviceChange, which asks the
 * detector for an arrival's record or passes a removal straight to the manager.
 */
#include "app/device_change_thread.h"

#include "app/app_messages.h"
#include "app/device_identity.h"
#include "app/device_notifications.h"
#include "app/port_list.h"
#include "core/base/logger.h"

void HandleDeviceChange(const DeviceEvent& event, const DeviceDetector& detector, DeviceManager& manager) {
  if (event.type == DEVICE_EVENT_ARRIVAL) {
    GlobalLogger.Log(LOG_LEVEL_INFO, "Device Connect: %s \n", event.devicePath.c_str());
    const DeviceRecord rec = detector.GetArrivedDevice(event.devicePath, event.interfaceClass);
    // An empty record, from an unmatched path or a failed name test in the detector, adds no row
    // and is not remembered.
    if (rec.kind == DEVICE_KIND_NONE) return;
    detector.RememberDevice(rec);  // its socket keeps a row after a restart
    manager.AddDevice(rec);
    return;
  }
  GlobalLogger.Log(LOG_LEVEL_INFO, "Device Disconnect:  %s \n", event.devicePath.c_str());
  manager.RemoveDevice(RemovedDevice(event));
}

DeviceChangeThread::DeviceChangeThread(const DeviceDetector& detector, DeviceManager& manager)
    : detector_(detector), manager_(manager) {}

DeviceChangeThread::~DeviceChangeThread() { Stop(); }

void DeviceChangeThread::Queue(const DeviceEvent& event) {
  ThreadMessage message;
  message.message = WM_DEVICE_CHANGED;
  message.payload = std::make_shared<DeviceEvent>(event);
  thread_.Post(std::move(message));
}

void DeviceChangeThread::Start(std::unique_ptr<DeviceEventSource> source) {
  if (source) StartDeviceNotifications(std::move(source), [this](const DeviceEvent& e) { Queue(e); }, source_);
  RefreshDeviceList(detector_, manager_);
  // The filter admits only WM_DEVICE_CHANGED, and Queue gives every such message a DeviceEvent
  // payload, so the cast matches.
  thread_.Start(WM_DEVICE_CHANGED, WM_DEVICE_CHANGED, [this](const ThreadMessage& message) {
    HandleDeviceChange(*static_cast<const DeviceEvent*>(message.payload.get()), detector_, manager_);
  });
}

void DeviceChangeThread::Stop() {
  // The source stops first, so no new event is posted to a thread that is already quitting.
  if (source_) source_->Stop();
  thread_.Quit();
  thread_.Join();
}
