SELECT 
  [a]]b_c].x
FROM 
  t [a]]b_c]