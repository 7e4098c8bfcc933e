import { describe, expect, it } from 'vitest';
import { qualityRating } from './quality';

describe('qualityRating', () => {
  it.each([
    [100, '最高品質'],
    [90, '最高品質'],
    [89, '高品質'],
    [80, '高品質'],
    [79, '良好'],
    [70, '良好'],
    [69, '標準'],
    [60, '標準'],
    [59, '低品質'],
    [40, '低品質'],
    [39, '最低品質'],
    [1, '最低品質'],
  ])('rates %i as %s', (quality, word) => {
    expect(qualityRating(quality)).toBe(word);
  });
});
