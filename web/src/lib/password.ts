// The server's password rule, checked before sending so that the form can say what is wrong.
import { utf8Length } from './bytes'

export const kTooShort = 'Kata sandi minimal 8 karakter'
export const kNotMixed = 'Kata sandi harus memadukan huruf dan angka atau simbol'

export function passwordProblem(password: string): string | null {
  const chars = Array.from(password).length
  if (chars < 8 || utf8Length(password) > 200) return kTooShort
  const hasNonDigit = /[^0-9]/u.test(password)
  const hasNonAlpha = /[^\p{Alphabetic}]/u.test(password)
  if (!hasNonDigit || !hasNonAlpha) return kNotMixed
  return null
}
