/*
 * Builds the text of a MoException report: a heading, the error number, function and description,
 * then the file and line when a line is known, closed by a rule.
 */
#include "game/shell/MoExceptionReportText.h"

#include "platform/text/Format.h"

MoString MoExceptionReportText(const MoException& e) {
    MoString text = u"An exception occured!\n\n";
    text += u"=========================== Exception Details ====================================\n";
    // The numbers are formatted into buffers of the sizes the report always used.
    char16_t number[12];
    plat::SnFormatW(number, 12, u"%d", e.errorNumber);
    // The last unit is set to zero so the buffer ends as text even when the formatted number
    // filled it.
    number[11] = 0;
    text += u"Error # : ";
    text += number;
    text += u"\nFunction : " + e.function;
    text += u"\nDesc : " + e.description;
    // A line of 0 means no place is known, so the file part is left out.
    if (e.line != 0) {
        char16_t line[20];
        plat::SnFormatW(line, 20, u"%ld", e.line);
        line[19] = 0;
        text += u"\nFile : " + e.file + u" \nLine : " + line;
    }
    text += u"\n==================================================================================";
    return text;
}
