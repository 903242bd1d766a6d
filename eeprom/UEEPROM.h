#pragma once
// The EEPROM editor: reads the device's EEPROM into the shared image, shows
// it as a raw listing and as a grid of its fields, takes edits in either
// value column, writes it back, and loads and saves Intel hex files.
#include <string>

#include "devicelink/SharedState.h"
#include "eeprom/EepromLayout.h"
#include "ui/Controls.h"

class EepromEditor {
public:
    EepromEditor(ui::Dispatcher& dispatcher, SharedState& state);

    // Handlers.
    void FormShow();
    void ReadEEPROM2Click();
    void readEEPROM1Click();
    void Clearbuffer1Click();
    void Save1Click();
    void Load1Click();
    void SGMouseDown();
    void SGKeyPress(char& key);
    void SGKeyUp();

    // Operations.
    void ShowEditor();
    void ReadFromDevice();
    void WriteToDevice();
    void ClearImage();
    void SaveImage();
    void LoadImage();
    void CellPressed(int column);
    char FilterKey(char key) const;
    void KeyReleased();
    void ParseColumn(int column);

    ui::Window FormEEPROM;
    ui::ListBox ListBox1;
    ui::StringGrid SG;
    ui::StatusBar StatusBar1;
    ui::MenuItem File1;
    ui::MenuItem Load1;
    ui::MenuItem Save1;
    ui::MenuItem EEPROM1;
    ui::MenuItem ReadEEPROM2;
    ui::MenuItem readEEPROM1;
    ui::MenuItem Clearbuffer1;

    // The grid column of the last mouse press in the grid; 1 is Decimal.
    int EditColumn = 0;

private:
    void BindEvents();
    // New listing lines, and grid texts for the value columns named.
    void Refresh(GridColumnSet columns);
    // Reads into an image of 0xFF bytes, saying in the status line how it went.
    void ReadImage();

    ui::Dispatcher& dispatcher_;
    SharedState& state_;
};
