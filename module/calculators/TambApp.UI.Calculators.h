#pragma once
// Opens one of the twelve calculator dialogs modally by its index in the
// calculator menu: 0-5 the tax calculators, 6-11 social insurance and the
// housing fund. Any other index opens nothing.
class QMetaObject;

void ShowTaxCalculator(int AIndex);
// The form class behind an index, or nullptr outside 0-11.
const QMetaObject* TaxCalculatorClass(int AIndex);
