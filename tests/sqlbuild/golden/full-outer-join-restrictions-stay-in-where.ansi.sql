SELECT 
  a.x
FROM 
  t1 a
  FULL OUTER JOIN t2 b ON a.k = b.k, 
  t3 c, 
  t4 d
WHERE 
  b.v = 1