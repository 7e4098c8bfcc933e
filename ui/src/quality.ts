// The word shown beside the JPEG quality.

const RATINGS: ReadonlyArray<readonly [number, string]> = [
  [90, '最高品質'],
  [80, '高品質'],
  [70, '良好'],
  [60, '標準'],
  [40, '低品質'],
];

export function qualityRating(quality: number): string {
  for (const [bound, word] of RATINGS) {
    if (quality >= bound) return word;
  }
  return '最低品質';
}
