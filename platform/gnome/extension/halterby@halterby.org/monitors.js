// The monitors, as the program sees them: where each lies on the stage, its scale, and which
// screen it is (connector, vendor, product, serial), primary first.
'use strict';
/* exported Monitors */

const { Gio } = imports.gi;
const Main = imports.ui.main;

var Monitors = class {
    // onChanged() when the monitors changed, once their connectors are known too, so that
    // list() answers in full by then.
    constructor(onChanged) {
        this._outputs = new Map();
        this._destroyed = false;
        this._changedId = Main.layoutManager.connect('monitors-changed', () => this._readOutputs(onChanged));
        this._displayConfigId = Gio.bus_watch_name_on_connection(Gio.DBus.session,
            'org.gnome.Mutter.DisplayConfig', Gio.BusNameWatcherFlags.NONE,
            () => this._readOutputs(), null);
    }

    list() {
        const monitors = Main.layoutManager.monitors.map(monitor => {
            const output = this._outputs.get(monitor.index) ?? {};
            return {
                index: monitor.index,
                x: monitor.x,
                y: monitor.y,
                width: monitor.width,
                height: monitor.height,
                scale: monitor.geometry_scale,
                primary: monitor.index === Main.layoutManager.primaryIndex,
                connector: output.connector ?? '',
                vendor: output.vendor ?? '',
                product: output.product ?? '',
                serial: output.serial ?? '',
            };
        });
        return monitors.sort((a, b) => Number(b.primary) - Number(a.primary));
    }

    destroy() {
        Main.layoutManager.disconnect(this._changedId);
        Gio.bus_unwatch_name(this._displayConfigId);
        this._destroyed = true;
    }

    // Connector, vendor, product and serial are only told by mutter's display configuration
    // service; it lives in this very process, so it is asked without waiting and the answer
    // kept for list().
    _readOutputs(then = () => {}) {
        Gio.DBus.session.call('org.gnome.Mutter.DisplayConfig', '/org/gnome/Mutter/DisplayConfig',
            'org.gnome.Mutter.DisplayConfig', 'GetCurrentState', null, null,
            Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                if (this._destroyed)
                    return;
                try {
                    const [, monitors] = connection.call_finish(result).deepUnpack();
                    const manager = global.backend.get_monitor_manager();
                    const outputs = new Map();
                    for (const [[connector, vendor, product, serial]] of monitors) {
                        const index = manager.get_monitor_for_connector(connector);
                        if (index >= 0)
                            outputs.set(index, { connector, vendor, product, serial });
                    }
                    this._outputs = outputs;
                } catch (e) {
                    log(`Halterby: the monitors' connectors are unknown: ${e.message}`);
                }
                then();
            });
    }
};
