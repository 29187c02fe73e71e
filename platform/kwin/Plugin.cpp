#include <memory>

#include <plugin.h>

#include "platform/kwin/ScenePicture.h"
#include "platform/kwin/ShellService.h"

namespace halterby::kwin {

// KWin loads the plugin once per session and deletes it when it unloads or quits; everything
// the plugin holds (the pointer, the key combinations, its bus name) goes with it.
class HalterbyPlugin : public KWin::Plugin {
    Q_OBJECT

public:
    HalterbyPlugin() = default;

private:
    ShellService service_;
    std::unique_ptr<ScenePicture> picture_ =
        ScenePicture::isWanted() ? std::make_unique<ScenePicture>() : nullptr;
};

class HalterbyPluginFactory : public KWin::PluginFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PluginFactory_iid FILE "metadata.json")
    Q_INTERFACES(KWin::PluginFactory)

public:
    std::unique_ptr<KWin::Plugin> create() const override { return std::make_unique<HalterbyPlugin>(); }
};

}  // namespace halterby::kwin

#include "Plugin.moc"
