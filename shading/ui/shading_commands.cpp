// The shading command rows (see shading_commands.h).
#include "shading/ui/shading_commands.h"

#include "model/status.h"
#include "shading/color_table_file.h"
#include "shading/ui/shader_commands.h"

namespace {

using R = EnableRule;

// The file commands show a refusal in the status bar and in a message box;
// once the box is closed the command is over and the bar says so, rather
// than keeping the refusal to puzzle over during the next command.
const CommandRow kShadingCommandRows[] = {
    {32778, R::kNone, true, "load a colour table",
     [](CommandHost&) {
       OnLoadColorTable();
       ShowReadyStatus();
     }},
    {32856, R::kUserShader, true, "save the colour tables",
     [](CommandHost&) {
       OnSaveColorTable();
       ShowReadyStatus();
     }},
    {32822, R::kNone, true, "new shader", [](CommandHost&) { OnNewShader(); }},
    {32823, R::kUserShader, true, "shader levels from a range", [](CommandHost&) { OnShaderRange(); }},
    {32824, R::kUserShader, true, "shader list", [](CommandHost&) { OnShaderSetup(); }},
    {32825, R::kUserShader, true, "shader levels and colours", [](CommandHost&) { OnEditShaders(); }},
    {32826, R::kUserShader, true, "shader lighting", [](CommandHost&) { OnShaderLighting(); }},
    {32895, R::kUserShader, true, "shader colouring", [](CommandHost&) { OnShaderColoring(); }},
};

}  // namespace

CommandRows ShadingCommands() { return kShadingCommandRows; }
