// The JPEG quality slider with its rating word.
import { qualityRating } from '../quality';

interface Props {
  value: number;
  disabled: boolean;
  onChange(quality: number): void;
}

export function QualityField({ value, disabled, onChange }: Props) {
  return (
    <div className="quality-section">
      <div className="quality-header">
        <label htmlFor="quality">{`JPG品質: ${value}%`}</label>
        <span className="quality-label">{qualityRating(value)}</span>
      </div>
      <input
        id="quality"
        type="range"
        min="1"
        max="100"
        step="1"
        value={value}
        disabled={disabled}
        onChange={(event) => onChange(parseInt(event.target.value, 10))}
      />
    </div>
  );
}
