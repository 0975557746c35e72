// CSV files that spreadsheet programs open safely: quoted cells, formula starts defused.
import { saveFile } from './save-file'

const kFormulaStart = /^[=+@\-\t\r]/

export function csvCell(value: string | number | null | undefined): string {
  let text = value === null || value === undefined ? '' : String(value)
  if (kFormulaStart.test(text)) text = "'" + text
  return '"' + text.replace(/"/g, '""') + '"'
}

export function csvText(rows: (string | number | null | undefined)[][]): string {
  return '\ufeff' + rows.map((r) => r.map(csvCell).join(',')).join('\r\n')
}

export function downloadCsv(fileName: string, rows: (string | number | null | undefined)[][]): void {
  const blob = new Blob([csvText(rows)], { type: 'text/csv;charset=utf-8' })
  saveFile(blob, fileName)
}
