/*
 * Switches on GStreamer's download mode for uridecodebin elements by watching elements being added
 * to bins across the whole process. enable() installs the hook once, and only elements added
 * afterwards are affected.
 */
#include <vexilon/catalogue/progressivedownload.h>

#include <gst/gst.h>

#include <cstring>
#include <mutex>

namespace vexilon::catalogue::progressivedownload {

namespace {

bool hooked = false;

gboolean onElementAdded(GSignalInvocationHint*, guint count, const GValue* values, gpointer)
{
    // (bin, element)
    if (count < 2 || !G_VALUE_HOLDS_OBJECT(&values[1]))
        return TRUE;
    auto* element = GST_ELEMENT(g_value_get_object(&values[1]));
    GstElementFactory* factory = element ? gst_element_get_factory(element) : nullptr;
    // Compares the factory's name because an element's own name differs between instances.
    if (factory && std::strcmp(GST_OBJECT_NAME(factory), "uridecodebin") == 0)
        g_object_set(element, "download", TRUE, nullptr);
    return TRUE;  // stay installed
}

}  // namespace

void enable()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        // GstBin's signals are registered when its class is initialised, so the class is
        // referenced first; otherwise the lookup could return 0 and no hook would be set.
        auto* binClass = static_cast<GstBinClass*>(g_type_class_ref(GST_TYPE_BIN));
        const guint signal = g_signal_lookup("element-added", GST_TYPE_BIN);
        if (signal != 0)
            hooked = g_signal_add_emission_hook(signal, 0, onElementAdded, nullptr, nullptr) != 0;
        g_type_class_unref(binClass);
    });
}

bool enabled() { return hooked; }

}  // namespace vexilon::catalogue::progressivedownload
