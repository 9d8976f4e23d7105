/*
 * Keeps a Dock tile in step with a stored icon choice. setDockTile swaps the tile and the observer
 * and draws at once; later notifications run updateDockTile on the main queue, which reads the
 * choice afresh, picks a view and displays it. A shared_ptr must hold the object before
 * setDockTile is called, or the block's weak reference is empty and notifications redraw nothing.
 */
#include "my_app_dock_tile_plugin.h"

#include <typeinfo>

#include "bundle.h"
#include "distributed_notification_center.h"
#include "image_view.h"
#include "json_decoding.h"
#include "operation_queue.h"
#include "preferences.h"

using namespace platform;

MyAppDockTilePlugin_omvara_brisel::MyAppDockTilePlugin_omvara_brisel()
    : appID("omvara.Brisel"), iconKey("BriselAppIcon") {}

MyAppDockTilePlugin_omvara_brisel::~MyAppDockTilePlugin_omvara_brisel() = default;

void MyAppDockTilePlugin_omvara_brisel::setDockTile(std::shared_ptr<NSDockTile> tile) {
    dockTile = std::move(tile);
    NSDistributedNotificationCenter& center = NSDistributedNotificationCenter::defaultCenter();
    // Comes before the null test, so that letting go of the tile also ends the observation and a
    // second tile does not leave two observers.
    if (observer) {
        center.removeObserver(observer);
        observer.reset();
    }
    if (!dockTile) {
        return;
    }
    updateDockTile();

    const std::string name = appID + ".DockIconPreferenceChanged";
    // Weak: the block neither keeps the plug-in alive nor touches it once it is gone.
    const std::weak_ptr<MyAppDockTilePlugin_omvara_brisel> weakSelf =
        std::static_pointer_cast<MyAppDockTilePlugin_omvara_brisel>(weak_from_this().lock());
    observer =
        center.addObserverForName(name, std::nullopt, NSOperationQueue::mainQueue(), [weakSelf](const NSNotification&) {
            if (const auto self = weakSelf.lock()) {
                self->updateDockTile();
            }
        });
}

void MyAppDockTilePlugin_omvara_brisel::updateDockTile() {
    if (!dockTile) {
        return;
    }
    std::shared_ptr<NSView> contentView;
    if (currentIconPreference() == "v1") {
        const std::shared_ptr<NSBundle> bundle = NSBundle::bundleForClass(typeid(MyAppDockTilePlugin_omvara_brisel));
        // A missing bundle or image leaves contentView null, the same outcome as a choice other
        // than "v1".
        if (std::shared_ptr<NSImage> image = bundle ? bundle->imageForResource("AppIconSmallOld") : nullptr) {
            auto imageView = std::make_shared<NSImageView>(NSRect{{0, 0}, dockTile->size()});
            imageView->setImage(std::move(image));
            imageView->setImageScaling(NSImageScaleProportionallyUpOrDown);
            contentView = std::move(imageView);
        }
    }
    // With no content view the tile shows the application's own icon.
    dockTile->setContentView(std::move(contentView));
    dockTile->display();
}

std::optional<std::string> MyAppDockTilePlugin_omvara_brisel::currentIconPreference() const {
    // Without this, CFPreferencesCopyAppValue would answer from its last snapshot and miss the
    // change just announced. A failed read leaves an empty snapshot, hence no choice.
    CFPreferencesAppSynchronize(appID);
    const std::optional<PropertyList> value = CFPreferencesCopyAppValue(iconKey, appID);
    if (!value) {
        return std::nullopt;
    }
    std::optional<std::string> stored = value->stringValue();
    if (!stored) {
        return std::nullopt;
    }
    // Text stored with JSON quotes, "v1", decodes to v1; bare v1 is not JSON and is returned as it
    // stands.
    if (std::optional<std::string> decoded = decodeJSONString(*stored)) {
        return decoded;
    }
    return stored;
}
